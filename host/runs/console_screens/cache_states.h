// The launcher's picture cache under a staged root, laid in one of the
// states the screen checks run in, so that one set of checks covers them
// all: cold (the folder empty), warm (as an earlier start of the launcher
// left it) and corrupt (that, with a byte of every entry flipped). The state
// comes from ZR_TEST_PICTURE_CACHE ("cold" when unset); the harness runs the
// launcher its own way.
#pragma once

#include <functional>
#include <string>

namespace zr::screens {

enum class cache_state { cold, warm, corrupt };

// The state ZR_TEST_PICTURE_CACHE names; false, with `error`, for a name it
// does not know.
bool cache_state_from_env(cache_state& state, std::string& error);
const char* cache_state_name(cache_state state);

// Starts the launcher on the root, calls `done` with its output so far until
// it holds (false when the launcher ended or time ran out first), and stops
// the launcher.
using run_launcher_until = std::function<bool(const std::function<bool(const std::string& output)>& done)>;

// Lays the cache folder "<root>/var/cache/zirurez" in `state`: emptied for
// cold; for warm and corrupt, filled by a start of the launcher that is
// stopped once it says the cache is up to date, then, for corrupt, a byte in
// the middle of each entry flipped. What that start left in the root for a
// screen check to mistake for its own (its plane and logs) goes. False, with
// `error`, when the launcher did not bring the cache up to date.
bool lay_picture_cache(const std::string& root, cache_state state, const run_launcher_until& run,
                       std::string& error);

}  // namespace zr::screens
