// The only include: the interface header must bring everything it needs.
#include <zendrix/PluginInterfaces.h>

int sectionViewSize() { return static_cast<int>(sizeof(zdx::Section)); }
