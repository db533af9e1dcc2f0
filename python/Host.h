// The one host of the Python module: the driver's session (plug-ins, sections by tag, the membrane
// model), made at import and kept by the module and by every handle on something it holds.
#pragma once

#include <memory>

#include "host/session/Session.h"

namespace zdx::python {

struct Host {
  Host();
  session::Session session;
  session::Sections& sections() { return session.section(); }
};

// The host, or RuntimeError once the interpreter has let the module go.
std::shared_ptr<Host> host();

}  // namespace zdx::python
