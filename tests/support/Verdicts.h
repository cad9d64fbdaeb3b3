#pragma once

// What the tests of check and record --check read back: the verdict's last line, and the JUnit
// file as Debian's junitparser reads it.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// The JUnit file's counts as its attributes declare them (tests, failures, errors, skipped,
// on every suite and on the suites together), each checked against the elements it counts: a
// CI server shows the attributes, so a count that does not hold fails the reading.
inline const char* const kJunitCounts = R"(
import sys, junitparser
xml = junitparser.JUnitXml.fromfile(sys.argv[1])
def tally(suites):
    got = {'tests': 0, 'failures': 0, 'errors': 0, 'skipped': 0}
    for s in suites:
        for c in s:
            got['tests'] += 1
            for r in c.result:
                kind = {junitparser.Failure: 'failures', junitparser.Error: 'errors',
                        junitparser.Skipped: 'skipped'}.get(type(r))
                if kind:
                    got[kind] += 1
    return got
def declared(e):
    return {k: int(e._elem.get(k)) if e._elem.get(k) is not None else None
            for k in ('tests', 'failures', 'errors', 'skipped')}
for s in xml:
    assert declared(s) == tally([s]), ('suite', s.name, 'declares', declared(s), 'holds', tally([s]))
assert declared(xml) == tally(xml), ('testsuites declares', declared(xml), 'holds', tally(xml))
)";

// "cases failures skipped", then the first failure's message on a line of its own.
inline std::string ReadJunit(const std::string& path) {
    const Ran r = RunTool({"/usr/bin/python3", "-c", std::string(kJunitCounts) + R"(
cases = [c for suite in xml for c in suite]
failed = [r for c in cases for r in c.result if isinstance(r, junitparser.Failure)]
skipped = [r for c in cases for r in c.result if isinstance(r, junitparser.Skipped)]
print(len(cases), len(failed), len(skipped))
print(failed[0].message if failed else "")
)",
                           path});
    EXPECT_EQ(r.exit, 0) << r.err;
    return r.out;
}

// "errors type message" of the JUnit file's first error, as junitparser reads it: the count of
// errors, the reason's kind and its words ("0  " when there is none).
inline std::string ReadJunitErrors(const std::string& path) {
    const Ran r = RunTool({"/usr/bin/python3", "-c", std::string(kJunitCounts) + R"(
errors = [r for suite in xml for c in suite for r in c.result if isinstance(r, junitparser.Error)]
declared = sum(suite.errors for suite in xml)
assert declared == len(errors), (declared, len(errors))
print(len(errors), errors[0].type if errors else "", errors[0].message if errors else "", end="")
)",
                           path});
    EXPECT_EQ(r.exit, 0) << r.err;
    return r.out;
}

// What a JUnit file (read by junitparser) or a JSON verdict records of its attempt, each field
// checked against the files themselves: "name=NAME timestamp=ok time=ok hostname=ok
// profile=ok capture=ok bytes=N version=V", a field that does not hold saying what it holds.
inline std::string AttemptRecord(const std::string& record, const std::string& profile,
                                 const std::string& capture) {
    const Ran r = RunTool({"/usr/bin/python3", "-c", R"(
import datetime, hashlib, json, socket, sys, junitparser
path, profile, capture = sys.argv[1:4]
if path.endswith('.json'):
    v = json.load(open(path))
    name, stamp, time, host = v['name'], v['timestamp'], v['time'], v['hostname']
    props = {k: str(v[k]) for k in ('profile_sha256', 'capture_sha256', 'capture_bytes',
                                    'tool_version')}
else:
    suites = list(junitparser.JUnitXml.fromfile(path))
    assert len(suites) == 1
    s = suites[0]
    name, stamp, time, host = s.name, s.timestamp, s.time, s.hostname
    props = {p.name: p.value for p in s.properties()}
def sha(f):
    return hashlib.sha256(open(f, 'rb').read()).hexdigest()
when = datetime.datetime.fromisoformat(stamp.replace('Z', '+00:00'))
now = datetime.datetime.now(datetime.timezone.utc)
ok = lambda b, what: 'ok' if b else repr(what)
print('name=' + name,
      'timestamp=' + ok(stamp.endswith('Z') and abs((now - when).total_seconds()) < 600, stamp),
      'time=' + ok(0 <= float(time) < 600, time),
      'hostname=' + ok(host == socket.gethostname(), host),
      'profile=' + ok(props['profile_sha256'] == sha(profile), props['profile_sha256']),
      'capture=' + ok(props['capture_sha256'] == sha(capture), props['capture_sha256']),
      'bytes=' + props['capture_bytes'], 'version=' + props['tool_version'])
)",
                           record, profile, capture});
    EXPECT_EQ(r.exit, 0) << r.err;
    return r.out;
}

} // namespace testsupport
