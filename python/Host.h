// The one host of the Python module: the session (plug-ins, sections by tag, the membrane
// model), made at import and kept by the module and by every handle on something it holds.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "host/session/Session.h"

namespace zdx::python {

// Where the plug-ins' binding lines and banners go: standard error (until told otherwise),
// nowhere, or a Python callable given each piece of text the session flushes (whole lines).
class PluginLog : public std::streambuf {
 public:
  void toStandardError();
  void toNowhere();
  void toPython(pybind11::object sink);
  ~PluginLog() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  enum class Target { standardError, nowhere, python };
  Target target = Target::standardError;
  pybind11::object sink;
  std::string pending;
};

struct Host {
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  PluginLog logBuffer;
  std::ostream log{&logBuffer};
  session::Session session;
  // Set at the first section command: from then on a plug-in may be bound.
  bool pluginsTouched = false;
  // A host warning that Python's warning filters turned into an exception, raised once the
  // operation that gave it has ended.
  std::optional<pybind11::error_already_set> warningRaised;

  session::Sections& sections() { return session.section(); }
  // Raises the warning that became an exception, if one did.
  void raiseWarning();
};

// The host, or RuntimeError once the interpreter has let the module go.
std::shared_ptr<Host> host();

// plenarix.PlenarixWarning, once the module has made it.
PyObject* warningCategory();

}  // namespace zdx::python
