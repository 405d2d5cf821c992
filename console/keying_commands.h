// The five commands that key the engine, run the in-memory round trip and shut
// the engine down. Each runs to its end or throws console_runtime::Failure; the engine
// instance it creates is released on every way out.
#pragma once

#include <functional>

#include <tavrin/encryption_engine.h>

namespace tavrin {

struct ConsoleContext;
class MainWindowSteps;
class ResultLabels;

// The prompts of the "Not Yet" box that a command shows when the side of the
// engine it needs has not been keyed; every such command takes them from here.
inline constexpr const char16_t* kNeedTextInit = u"You must first do a Text Init";
inline constexpr const char16_t* kNeedBinaryInit = u"You must first do a Binary Init";

// The samples of the in-memory round trips of "Text Enc" and "Binary Enc".
inline constexpr const char16_t* kTextEncSample = u"This is a test for all to see and hear.";
inline constexpr const char16_t* kBinaryEncSample = u"This is a test.";

// True once the side's Init command has run. Otherwise shows that side's
// refusal and returns false.
bool CheckKeyed(EngineSide side, MainWindowSteps& window);

// "Text Init" (Command1) and "Binary Init" (Command2).
void TextInitCommand(ConsoleContext& context, MainWindowSteps& window);
void BinaryInitCommand(ConsoleContext& context, MainWindowSteps& window);

// "Text Enc" (Command5) and "Binary Enc" (Command6).
void TextEncCommand(ConsoleContext& context, MainWindowSteps& window, ResultLabels& labels);
void BinaryEncCommand(ConsoleContext& context, MainWindowSteps& window, ResultLabels& labels);

// "Shutdown" (Command7): the engine's Shutdown, then `endProgram`.
void ShutdownCommand(ConsoleContext& context, const std::function<void()>& endProgram);

}  // namespace tavrin
