/*
 * Runs the program from its start to its exit code, either through the menu or with one effect
 * alone. Both ways end in a ProgramExit, which is turned into the return value here.
 */
#include "program/program.h"

#include "program/effects.h"
#include "program/menu.h"
#include "runtime/call_sites.h"
#include "runtime/lifecycle.h"
#include "runtime/screen.h"

namespace nl {

int RunProgram(Machine& m) {
  try {
    // The report is made inside the outer try, so a ProgramExit thrown from the handler is still
    // caught.
    try {
      StartProgram(m);
      MainMenu(m);
    } catch (const ServiceError& error) {
      ReportFatalError(m, error);
    }
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return 0;
}

int RunEffect(Machine& m, int number) {
  // The range is tested before the cast: 257 would otherwise narrow to '1' and start the first
  // effect.
  const Effect* effect =
      number >= 0 && number <= 9 ? FindEffect(static_cast<char>('0' + number)) : nullptr;
  if (!effect) return RunProgram(m);
  try {
    try {
      StartProgram(m);
      // The menu's switches, so the effect starts from the screen it would start from there.
      SetScreenMode(m, 12, site::kEffectGraphicsMode);
      SetScreenMode(m, 0, site::kEffectTextMode);
      effect->run(m);
      EndProgram(m);
    } catch (const ServiceError& error) {
      ReportFatalError(m, error);
    }
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return 0;
}

}  // namespace nl
