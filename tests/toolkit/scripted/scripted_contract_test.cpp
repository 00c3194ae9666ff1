// The toolkit's contract kept by the scripted toolkit, which the shell's
// tests run on: what the program does to its windows reads back as on a
// real system. Nobody clicks or types there, so the cases of input are left
// to the real backends.
#include "tests/contract/toolkit_contract.h"
#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta {
namespace {

struct ScriptedDriver {
  static constexpr bool kInput = false;

  std::unique_ptr<Toolkit> Open() { return std::make_unique<ScriptedToolkit>(); }
  // Nothing happens in memory but what the program does.
  void Settle(Toolkit&) {}
};

INSTANTIATE_TYPED_TEST_SUITE_P(Scripted, ToolkitContract, ScriptedDriver);

}  // namespace
}  // namespace kloverta
