// The plugin runs' test hook, built into the test-only library alone.
#include "age/plugin_process.h"

namespace tavrin::age {

void SetPluginTimingForTesting(const PluginTiming& timing) {
    detail::StorePluginTiming(timing);
}

}  // namespace tavrin::age
