// The profile reader: any text is either refused at a line and column inside it (from 1) with
// a message, or read to a profile that checks something; a profile read is written back to a
// file that reads to the same profile, and judges the input's bytes as a capture without fail;
// a live check of them, fed in pieces and stopped once decided, agrees with the whole: its
// failures are among the whole check's, the whole check's first among them, and a live PASS
// is a whole PASS.
#include "check/Checker.h"
#include "check/Profile.h"
#include "check/ProfileText.h"

#include "Check.h"

#include <algorithm>
#include <string>
#include <string_view>

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const check::LoadedProfile loaded = check::ParseProfile(text, "fuzz.toml");
    if (!loaded.profile) {
        const check::ProfileError& e = loaded.error;
        Check(e.line >= 1 && e.column >= 1 && !e.message.empty(), __LINE__);
        Check(e.line <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
              __LINE__);
        Check(e.Text().rfind("fuzz.toml:", 0) == 0, __LINE__);
        return 0;
    }
    const std::string written = check::ProfileText(*loaded.profile, "a header\nof two lines");
    const check::LoadedProfile again = check::ParseProfile(written, "again.toml");
    Check(again.profile.has_value(), __LINE__);
    Check(check::ProfileText(*again.profile, "a header\nof two lines") == written, __LINE__);
    const check::Verdict v =
        check::CheckCapture(*loaded.profile, std::span(data, std::min<std::size_t>(size, 4096)));
    Check(v.Count(check::Status::Pass) + v.Count(check::Status::Fail) +
                  v.Count(check::Status::Skip) ==
              v.results.size(),
          __LINE__);
    Check(!check::VerdictJunit(v, text).empty() && !check::VerdictJson(v).empty(), __LINE__);
    Check(v.Failed() == (v.Count(check::Status::Fail) > 0), __LINE__);

    const std::span capture(data, std::min<std::size_t>(size, 4096));
    const std::size_t piece = 1 + (size > 0 ? data[size - 1] % 97 : 0);
    check::Checker live(*loaded.profile);
    live.StopAtFirstFailure();
    std::size_t fed = 0;
    for (; fed < capture.size() && !live.Decided(); fed += piece) {
        live.Feed(capture.subspan(fed, std::min(piece, capture.size() - fed)));
    }
    const check::Verdict lv = live.Finish(fed >= capture.size());
    const auto failed = [](const check::Verdict& verdict, const check::Result& r) {
        return std::any_of(verdict.results.begin(), verdict.results.end(), [&](const auto& w) {
            return w.status == check::Status::Fail && w.name == r.name && w.index == r.index;
        });
    };
    const check::Result* first = nullptr;
    for (const check::Result& r : lv.results) {
        Check(r.status != check::Status::Fail || failed(v, r), __LINE__);
    }
    for (const check::Result& r : v.results) {
        if (r.status == check::Status::Fail &&
            (first == nullptr || r.index.value_or(UINT64_MAX) < first->index.value_or(UINT64_MAX))) {
            first = &r;
        }
    }
    Check(!lv.Passed() || v.Passed(), __LINE__);
    Check(lv.Failed() == v.Failed() || !lv.Failed(), __LINE__);
    Check(first == nullptr || !lv.Failed() || failed(lv, *first), __LINE__);
    // The same live check, the line read byte by byte: the same judgement of every check.
    check::Checker bytewise(*loaded.profile);
    bytewise.StopAtFirstFailure();
    std::size_t taken = 0;
    for (; taken < capture.size() && !bytewise.Decided(); ++taken) {
        bytewise.Feed(capture.subspan(taken, 1));
    }
    const check::Verdict bv = bytewise.Finish(taken >= capture.size());
    Check(bv.results.size() == lv.results.size() && bv.outcome.kind == lv.outcome.kind, __LINE__);
    for (std::size_t k = 0; k < bv.results.size(); ++k) {
        Check(bv.results[k].status == lv.results[k].status &&
                  bv.results[k].index == lv.results[k].index,
              __LINE__);
    }
    return 0;
}
