// The prompts of the "Not Yet" box that a command shows when the side of the
// engine it needs has not been keyed; every such command takes them from here.
#pragma once

namespace tavrin {

inline constexpr const char16_t* kNeedTextInit = u"You must first do a Text Init";
inline constexpr const char16_t* kNeedBinaryInit = u"You must first do a Binary Init";

}  // namespace tavrin
