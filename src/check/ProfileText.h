#pragma once

#include "check/Profile.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A profile written as the TOML file that reads back to it.
namespace check {

// What a learned profile says about itself beside its keys, each a comment.
struct ProfileNotes {
    std::vector<std::string> events; // above expected change k, when given
    // Above a rule of the run, by its first key, when given (above max_step_rate: why it was
    // clamped).
    std::map<std::string, std::string, std::less<>> rules;
};

// The profile as a TOML file that ParseProfile reads back to the same profile, every key
// explained by a comment: header first, each of its lines as a comment, then the notes.
std::string ProfileText(const Profile& profile, std::string_view header,
                        const ProfileNotes& notes = {});

} // namespace check
