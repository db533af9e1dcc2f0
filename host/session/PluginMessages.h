// The error stream the driver hands to plug-ins: their warnings to standard error, and, when the
// run asks for it, their binding lines and banners to a log of their own (or nowhere).
#pragma once

#include <iosfwd>
#include <sstream>
#include <string>

#include "boundary/services/HostServices.h"
#include "host/TextStream.h"

namespace zdx::session {

// Everything written is formatted as a TextStream formats it. Without a separate log every byte
// goes to the error stream at once, as written. With one, what a plug-in writes while it is bound
// (setGlobalPointers) goes to the log, and so does its banner: the lines its section command writes
// before it reads any word and before its first line beginning with "WARNING". Every other line
// (warnings, usage lines, messages from evaluations) still goes to the error stream.
class PluginMessages : public OutputStream {
 public:
  // `errors` receives the messages; `log` the binding lines and banners (null: they are dropped).
  // With `separate` false the log is not used at all. Both streams must outlive this object.
  PluginMessages(std::ostream& errors, std::ostream* log, bool separate);
  ~PluginMessages() override;
  PluginMessages(const PluginMessages&) = delete;
  PluginMessages& operator=(const PluginMessages&) = delete;

  // Marks what a plug-in writes while it lives as its binding.
  class Binding {
   public:
    explicit Binding(PluginMessages& messages);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    PluginMessages& messages;
  };
  // Marks what a plug-in writes while it lives as written by its section command, which reads its
  // words from the current command (host/CommandWords.h).
  class SectionCommand {
   public:
    explicit SectionCommand(PluginMessages& messages);
    ~SectionCommand();
    SectionCommand(const SectionCommand&) = delete;
    SectionCommand& operator=(const SectionCommand&) = delete;

   private:
    PluginMessages& messages;
  };

  int setPrecision(int digits) override;
  int setFloatFormat(FloatFormat format) override;
  int valueTag(const char* name, const char* value) override;
  int openTag(const char* name) override;
  int closeTag() override;
  int addAttribute(const char* name, const char* value) override;
  int addAttribute(const char* name, int value) override;
  int addAttribute(const char* name, double value) override;
  OutputStream& write(const char* bytes, int count) override;
  OutputStream& write(double value) override;
  OutputStream& write(int value) override;
  OutputStream& write(const void* address) override;
  OutputStream& write(const char* text) override;
  int flush() override;

 private:
  enum class Phase { other, binding, sectionCommand };

  // Sends what was formatted on: whole lines by the phase's rule, and everything when `all`.
  void route(bool all = false);
  void toLog(const std::string& text);
  void toErrors(const std::string& text);
  void enter(Phase phase);
  void leave();

  std::ostream& errors;
  std::ostream* log;
  bool separate;
  std::ostringstream pending;
  TextStream format{pending};
  Phase phase = Phase::other;
  bool warned = false;  // the section command has written a warning line
};

}  // namespace zdx::session
