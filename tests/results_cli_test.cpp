// results: the line's figures from a results database, against the same figures counted here
// from the rows the test stored, on SQLite files and a PostgreSQL server of the test's own.
#include "results/Store.h"
#include "support/PgServer.h"
#include "support/ScriptedShift.h"
#include "support/SqliteQuery.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <sys/stat.h>

namespace {

using results::Attempt;
using results::CheckRow;
using results::Outcome;
using testsupport::RunTool;

const std::string kCli = PRINTER_BENCH_CLI;

// One check of an attempt: its value against [low, high], failed where it is outside, at the
// sample given.
CheckRow Check(int seq, const std::string& name, double value, double low, double high,
               std::optional<std::int64_t> sample) {
    CheckRow c;
    c.seq = seq;
    c.name = name;
    const bool pass = value >= low && value <= high;
    c.status = pass ? "PASS" : "FAIL";
    c.expected = "between " + std::to_string(low) + " and " + std::to_string(high) + " s";
    c.found = std::to_string(value) + " s";
    c.value = value;
    c.lowLimit = low;
    c.highLimit = high;
    c.unit = "s";
    c.sample = sample;
    return c;
}

// An attempt at a board as the station stores it: five timed checks, the fault's check out of
// its limits. Fault names as the simulator's; "dead" and "cut" are not judged.
Attempt Board(const std::string& serial, int number, const std::string& fault, int minute,
              const std::string& station, const std::string& who) {
    Attempt a;
    a.uuid = results::NewUuid();
    a.serialNumber = serial;
    a.attempt = number;
    a.stationId = station;
    a.socket = "/dev/pts/" + station;
    a.operatorName = who;
    char at[64];
    std::snprintf(at, sizeof at, "2026-12-31T%02d:%02d:%02d.250Z", 6 + minute / 60, minute % 60,
                  number);
    a.startedAt = at;
    a.durationS = 6.5;
    a.profilePath = "board.toml";
    // The profile changed at the second hour.
    a.profileSha256 = std::string(64, minute < 60 ? 'a' : 'b');
    char folder[16];
    std::snprintf(folder, sizeof folder, "%03d", number);
    a.capturePath = serial + "/" + folder + "/capture.dat";
    a.captureBytes = 70000;
    a.captureSha256 = std::string(64, 'c');
    a.toolVersion = "0.1.0";
    if (fault == "dead" || fault == "cut" || fault == "aborted") {
        a.outcome = fault == "aborted" ? Outcome::Aborted : Outcome::Error;
        a.reason = fault == "dead"  ? "the board sent nothing"
                   : fault == "cut" ? "the line went silent before the run's end"
                                    : "stopped by the operator";
        return a;
    }
    const double wobble = 0.001 * (minute % 7);
    double feed = 0.20 + wobble, carriage = 0.31 + wobble, steps = 1200, power = 0.05, end = 4.0;
    std::int64_t feedAt = 1000, carriageAt = 2000, stepsAt = 3000, powerAt = 100, endAt = 5000;
    if (fault == "late-feed") {
        feed = 0.45;
    } else if (fault == "stuck-carriage") {
        carriage = 0.9;
    } else if (fault == "missing-step") {
        steps = 1180;
    } else if (fault == "no-sensor-power") {
        // Two checks fail; the one earlier in the capture is the first failing check, though
        // it comes later in the verdict's order.
        power = 0.5;
        feed = 0.6;
        feedAt = 50;
        powerAt = 100;
    }
    a.checks = {Check(1, "sensor power", power, 0.0, 0.1, powerAt),
                Check(2, "paper feed", feed, 0.15, 0.3, feedAt),
                Check(3, "carriage moving", carriage, 0.25, 0.4, carriageAt),
                Check(4, "step count", steps, 1195, 1205, stepsAt),
                Check(5, "run length", end, 3.5, 4.5, endAt)};
    (void)endAt;
    bool failed = false;
    for (const CheckRow& c : a.checks) {
        failed = failed || c.status == "FAIL";
    }
    a.outcome = failed ? Outcome::Fail : Outcome::Pass;
    return a;
}

// A shift of 20 attempts: good boards and each fault, two boards re-tested (one twice), over
// two hours, on two stations and by two operators.
std::vector<Attempt> Shift() {
    struct Step {
        const char* serial;
        const char* fault;
        int minute;
        const char* station;
        const char* who;
    };
    const Step steps[] = {
        {"SN0001", "good", 0, "st1", "Ivanova"},        {"SN0002", "missing-step", 3, "st1", "Ivanova"},
        {"SN0003", "good", 6, "st2", "Petrov"},         {"SN0004", "stuck-carriage", 9, "st2", "Petrov"},
        {"SN0005", "late-feed", 12, "st1", "Ivanova"},  {"SN0006", "no-sensor-power", 15, "st2", "Petrov"},
        {"SN0007", "dead", 18, "st1", "Ivanova"},       {"SN0008", "cut", 21, "st2", "Petrov"},
        {"SN0002", "missing-step", 24, "st2", "Petrov"}, {"SN0009", "good", 40, "st1", "Ivanova"},
        {"SN0010", "good", 62, "st1", "Ivanova"},       {"SN0011", "late-feed", 65, "st2", "Petrov"},
        {"SN0002", "good", 68, "st1", "Ivanova"},       {"SN0012", "good", 71, "st2", "Petrov"},
        {"SN0013", "aborted", 74, "st1", "Ivanova"},    {"SN0005", "good", 77, "st2", "Petrov"},
        {"SN0014", "good", 80, "st1", "Ivanova"},       {"SN0015", "missing-step", 83, "st2", "Petrov"},
        {"SN0016", "good", 86, "st1", "Ivanova"},       {"SN0017", "good", 89, "st2", "Petrov"},
    };
    std::vector<Attempt> shift;
    std::map<std::string, int> numbers;
    for (const Step& s : steps) {
        shift.push_back(Board(s.serial, ++numbers[s.serial], s.fault, s.minute, s.station, s.who));
    }
    return shift;
}

void Store(const std::string& location, std::vector<Attempt>& attempts,
           const std::map<std::string, std::string>& env = {}) {
    for (const auto& [k, v] : env) {
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::string error;
    auto store = results::OpenStore(location, results::Access::Write, &error);
    ASSERT_TRUE(store) << error;
    for (Attempt& a : attempts) {
        ASSERT_TRUE(store->Add(a, &error)) << error;
    }
}

QJsonObject Json(const std::string& text) {
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString() << "\n" << text;
    return doc.object();
}

// The figures counted here from the rows, as the guide defines them.
struct Expected {
    int boards = 0, firstPass = 0, finalPass = 0, retested = 0, notJudged = 0;
    std::map<std::string, int> outcomes;
    std::map<std::string, int> pareto;
    std::map<std::string, std::pair<int, int>> hours;    // boards, first pass
    std::map<std::string, std::pair<int, int>> stations; // boards, first pass
    std::map<std::string, std::pair<int, int>> operators; // boards, first pass
    std::map<std::pair<std::string, std::string>, int> notJudgedReasons; // boards
};

Expected ByHand(const std::vector<Attempt>& shift) {
    Expected e;
    std::map<std::string, std::vector<const Attempt*>> boards;
    for (const Attempt& a : shift) {
        boards[a.serialNumber].push_back(&a);
        ++e.outcomes[std::string(results::OutcomeName(a.outcome))];
        if (a.outcome == Outcome::Fail) {
            const CheckRow* first = nullptr;
            for (const CheckRow& c : a.checks) {
                if (c.status == "FAIL" &&
                    (first == nullptr || (c.sample && (!first->sample || *c.sample < *first->sample)))) {
                    first = &c;
                }
            }
            ++e.pareto[first->name];
        }
    }
    for (auto& [serial, list] : boards) {
        std::sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->attempt < y->attempt; });
        ++e.boards;
        e.firstPass += list.front()->outcome == Outcome::Pass;
        e.finalPass += list.back()->outcome == Outcome::Pass;
        e.retested += list.size() > 1;
        if (list.back()->outcome == Outcome::Error || list.back()->outcome == Outcome::Aborted) {
            ++e.notJudged;
            ++e.notJudgedReasons[{std::string(results::OutcomeName(list.back()->outcome)),
                                  list.back()->reason.value_or("")}];
        }
        auto& hour = e.hours[list.front()->startedAt.substr(0, 13)];
        ++hour.first;
        hour.second += list.front()->outcome == Outcome::Pass;
        std::set<std::string> stations, operators;
        for (const Attempt* a : list) {
            if (stations.insert(a->stationId).second) {
                auto& st = e.stations[a->stationId];
                ++st.first;
                st.second += a->outcome == Outcome::Pass;
            }
            if (operators.insert(a->operatorName).second) {
                auto& op = e.operators[a->operatorName];
                ++op.first;
                op.second += a->outcome == Outcome::Pass;
            }
        }
    }
    return e;
}

void ExpectFigures(const QJsonObject& j, const std::vector<Attempt>& shift) {
    const Expected e = ByHand(shift);
    EXPECT_EQ(j["boards"].toInt(), e.boards);
    EXPECT_EQ(j["first_pass"].toInt(), e.firstPass);
    EXPECT_EQ(j["final_pass"].toInt(), e.finalPass);
    EXPECT_EQ(j["retested"].toInt(), e.retested);
    EXPECT_EQ(j["not_judged"].toInt(), e.notJudged);
    EXPECT_NEAR(j["first_pass_yield"].toDouble(), double(e.firstPass) / e.boards, 1e-5);
    EXPECT_NEAR(j["final_yield"].toDouble(), double(e.finalPass) / e.boards, 1e-5);
    for (const auto& [outcome, n] : e.outcomes) {
        EXPECT_EQ(j["attempts"][QString::fromStdString(outcome)].toInt(), n) << outcome;
    }
    EXPECT_EQ(j["attempts"]["total"].toInt(), static_cast<int>(shift.size()));
    // The Pareto: every first failing check with its count, most first, shares adding up.
    const QJsonArray pareto = j["pareto"].toArray();
    ASSERT_EQ(pareto.size(), static_cast<int>(e.pareto.size()));
    int failed = 0, running = 0, previous = 1 << 30;
    for (const auto& [name, n] : e.pareto) {
        failed += n;
    }
    for (const QJsonValue& entry_ : pareto) {
        const QJsonObject entry = entry_.toObject();
        const std::string name = entry["check"].toString().toStdString();
        const int count = entry["count"].toInt();
        EXPECT_EQ(count, e.pareto.at(name)) << name;
        EXPECT_LE(count, previous);
        previous = count;
        running += count;
        EXPECT_NEAR(entry["share"].toDouble(), double(count) / failed, 1e-5);
        EXPECT_NEAR(entry["running_share"].toDouble(), double(running) / failed, 1e-5);
    }
    const QJsonArray hours = j["hours"].toArray();
    ASSERT_EQ(hours.size(), static_cast<int>(e.hours.size()));
    for (const QJsonValue& h_ : hours) {
        const QJsonObject h = h_.toObject();
        const auto& want = e.hours.at(h["hour"].toString().toStdString());
        EXPECT_EQ(h["boards"].toInt(), want.first);
        EXPECT_EQ(h["first_pass"].toInt(), want.second);
    }
    EXPECT_NEAR(j["retest_rate"].toDouble(), double(e.retested) / e.boards, 1e-5);
    for (const auto& [view, key, want] : {std::tuple{"stations", "station", &e.stations},
                                          std::tuple{"operators", "operator", &e.operators}}) {
        const QJsonArray rows = j[view].toArray();
        ASSERT_EQ(rows.size(), static_cast<int>(want->size())) << view;
        for (const QJsonValue& r_ : rows) {
            const QJsonObject r = r_.toObject();
            const auto& counted = want->at(r[key].toString().toStdString());
            EXPECT_EQ(r["boards"].toInt(), counted.first) << view;
            EXPECT_EQ(r["first_pass"].toInt(), counted.second) << view;
        }
    }
    std::map<std::pair<std::string, std::string>, int> reasons;
    for (const QJsonValue& r : j["not_judged_reasons"].toArray()) {
        reasons[{r["outcome"].toString().toStdString(), r["reason"].toString().toStdString()}] =
            r["boards"].toInt();
    }
    EXPECT_EQ(reasons, e.notJudgedReasons);
    // Capability of every check with a value and a limit, over every attempt with it, failing
    // ones too; a check under other limits is another row.
    using Key = std::tuple<std::string, std::string, std::optional<double>, std::optional<double>>;
    std::map<Key, std::vector<double>> values;
    for (const Attempt& a : shift) {
        for (const CheckRow& c : a.checks) {
            if (c.value && (c.lowLimit || c.highLimit)) {
                values[{c.name, c.unit.value_or(""), c.lowLimit, c.highLimit}].push_back(*c.value);
            }
        }
    }
    const QJsonArray capability = j["capability"].toArray();
    EXPECT_EQ(capability.size(), static_cast<int>(values.size()));
    // Limits as the JSON gives them: six digits.
    auto near = [](const QJsonValue& v, std::optional<double> want) {
        return want ? v.isDouble() && std::abs(v.toDouble() - *want) <= 1e-5 * std::abs(*want) + 1e-12
                    : v.isNull();
    };
    for (const auto& [key, list] : values) {
        const auto& [name, unit, low, high] = key;
        const auto n = static_cast<double>(list.size());
        double mean = 0;
        for (double v : list) {
            mean += v / n;
        }
        double ss = 0;
        for (double v : list) {
            ss += (v - mean) * (v - mean);
        }
        const double sd = list.size() > 1 ? std::sqrt(ss / (n - 1)) : 0.0;
        // Each side's Cpk, the smaller one the check's; a side without its limit has none.
        const double upper = high ? (*high - mean) / (3 * sd) : HUGE_VAL;
        const double lower = low ? (mean - *low) / (3 * sd) : HUGE_VAL;
        int found = 0;
        for (const QJsonValue& c_ : capability) {
            const QJsonObject c = c_.toObject();
            if (c["check"].toString().toStdString() != name || c["unit"].toString().toStdString() != unit ||
                !near(c["low_limit"], low) || !near(c["high_limit"], high)) {
                continue;
            }
            ++found;
            EXPECT_EQ(c["n"].toInt(), static_cast<int>(list.size())) << name;
            EXPECT_NEAR(c["mean"].toDouble(), mean, 1e-5 * std::abs(mean)) << name;
            if (sd <= 1e-9 * std::abs(mean)) {
                // The same value every time: no Cpk.
                EXPECT_TRUE(c["cpk"].isNull()) << name;
                continue;
            }
            EXPECT_NEAR(c["sd"].toDouble(), sd, 1e-5 * sd) << name;
            const bool highSide = upper <= lower;
            const double cpk = std::min(upper, lower);
            // A mean on a limit: a Cpk of 0, or of the last digit's rounding (1e-17).
            EXPECT_NEAR(c["cpk"].toDouble(), cpk, 1e-5 * std::abs(cpk) + 1e-12) << name;
            EXPECT_EQ(c["cpk_side"].toString(), highSide ? "high" : "low") << name;
        }
        EXPECT_EQ(found, 1) << name;
    }
    // The re-tested boards with every attempt, in order.
    std::map<std::string, std::vector<std::pair<int, std::string>>> retested;
    for (const Attempt& a : shift) {
        retested[a.serialNumber].push_back({a.attempt, std::string(results::OutcomeName(a.outcome))});
    }
    const QJsonArray listed = j["retested_boards"].toArray();
    ASSERT_EQ(listed.size(), e.retested);
    for (const QJsonValue& b_ : listed) {
        const QJsonObject b = b_.toObject();
        const auto& want = retested.at(b["serial"].toString().toStdString());
        const QJsonArray attempts = b["attempts"].toArray();
        ASSERT_EQ(attempts.size(), static_cast<int>(want.size()));
        for (int k = 0; k < attempts.size(); ++k) {
            EXPECT_EQ(attempts[k].toObject()["outcome"].toString().toStdString(), want[k].second);
            EXPECT_EQ(attempts[k].toObject()["attempt"].toInt(), want[k].first);
        }
    }
    EXPECT_EQ(j["not_judged_boards"].toArray().size(), e.notJudged);
}

testsupport::Ran Results(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), {kCli, "results"});
    return RunTool(args, {.cwd = std::filesystem::current_path().string(), .env = env});
}

TEST(Results, AShiftsFiguresAreThoseCountedFromItsRows) {
    testsupport::TempDir dir;
    std::vector<Attempt> shift = Shift();
    Store(dir.File("results.sqlite"), shift);
    const auto ran = Results({"--results", dir.File("results.sqlite"), "--format", "json"});
    ASSERT_EQ(ran.exit, 0) << ran.err;
    const QJsonObject j = Json(ran.out);
    ExpectFigures(j, shift);
    // The figures as this shift has them, spelled out once: 17 boards, 8 passed first time.
    EXPECT_EQ(j["boards"].toInt(), 17);
    EXPECT_EQ(j["first_pass"].toInt(), 8);
    EXPECT_EQ(j["final_pass"].toInt(), 10);
    EXPECT_EQ(j["retested"].toInt(), 2);
    // No sensor power fails the paper feed earlier in the capture than its own check: the
    // feed is its first failing check, and ties "step count" at 3, ahead by name.
    EXPECT_EQ(j["pareto"][0].toObject()["check"].toString(), "paper feed");
    EXPECT_EQ(j["pareto"][0].toObject()["count"].toInt(), 3);
    EXPECT_EQ(j["pareto"][1].toObject()["check"].toString(), "step count");

    // The text summary says the same in words; the selection narrows it.
    const auto text = Results({"--results", dir.File("results.sqlite")});
    ASSERT_EQ(text.exit, 0) << text.err;
    EXPECT_NE(text.out.find("first-pass yield  47.1 %  (8 of 17"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("step count"), std::string::npos);
    const auto st1 = Results({"--results", dir.File("results.sqlite"), "--station", "st1",
                              "--format", "json"});
    ASSERT_EQ(st1.exit, 0) << st1.err;
    std::vector<Attempt> onlySt1;
    for (const Attempt& a : shift) {
        if (a.stationId == "st1") {
            onlySt1.push_back(a);
        }
    }
    ExpectFigures(Json(st1.out), onlySt1);
    const auto late = Results({"--results", dir.File("results.sqlite"), "--since",
                               "2026-12-31T07:00Z", "--until", "2026-12-31T07:20Z", "--format",
                               "json"});
    ASSERT_EQ(late.exit, 0) << late.err;
    std::vector<Attempt> between;
    for (const Attempt& a : shift) {
        if (a.startedAt >= "2026-12-31T07:00" && a.startedAt < "2026-12-31T07:20") {
            between.push_back(a);
        }
    }
    ExpectFigures(Json(late.out), between);
    const auto profile = Results({"--results", dir.File("results.sqlite"), "--profile-sha256",
                                  std::string(64, 'b'), "--format", "json"});
    ASSERT_EQ(profile.exit, 0) << profile.err;
    std::vector<Attempt> newProfile;
    for (const Attempt& a : shift) {
        if (a.profileSha256[0] == 'b') {
            newProfile.push_back(a);
        }
    }
    ASSERT_FALSE(newProfile.empty());
    ExpectFigures(Json(profile.out), newProfile);
    // CSV: one figure a row.
    const auto csv = Results({"--results", dir.File("results.sqlite"), "--format", "csv"});
    ASSERT_EQ(csv.exit, 0) << csv.err;
    EXPECT_NE(csv.out.find("boards,,first_pass,8\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("pareto,step count,count,3\n"), std::string::npos);
}

TEST(Results, OneBoardsHistoryHasEveryAttemptItsFailedChecksAndFolder) {
    testsupport::TempDir dir;
    std::vector<Attempt> shift = Shift();
    Store(dir.File("results.sqlite"), shift);
    const auto ran = Results({"--results", dir.File("results.sqlite"), "--serial", "SN0002",
                              "--format", "json"});
    ASSERT_EQ(ran.exit, 0) << ran.err;
    const QJsonArray attempts = Json(ran.out)["attempts"].toArray();
    ASSERT_EQ(attempts.size(), 3);
    EXPECT_EQ(attempts[0]["outcome"].toString(), "FAIL");
    EXPECT_EQ(attempts[0]["failed_checks"][0]["check"].toString(), "step count");
    EXPECT_EQ(attempts[0]["failed_checks"][0]["sample"].toInt(), 3000);
    EXPECT_EQ(attempts[1]["folder"].toString(), "SN0002/002");
    EXPECT_EQ(attempts[1]["station"].toString(), "st2");
    EXPECT_EQ(attempts[2]["outcome"].toString(), "PASS");
    EXPECT_EQ(attempts[2]["failed_checks"].toArray().size(), 0);
    const auto text = Results({"--results", dir.File("results.sqlite"), "--serial", "SN0007"});
    ASSERT_EQ(text.exit, 0) << text.err;
    EXPECT_NE(text.out.find("ERROR"), std::string::npos);
    EXPECT_NE(text.out.find("the board sent nothing"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("SN0007/001"), std::string::npos);
}

TEST(Results, ATimingDriftingTowardsItsLimitHasCpkBelowOneWhileEveryBoardPasses) {
    testsupport::TempDir dir;
    std::vector<Attempt> shift;
    for (int k = 0; k < 40; ++k) {
        Attempt a = Board("SN" + std::to_string(1000 + k), 1, "good", k, "st1", "Ivanova");
        // The carriage starts later board after board, up to just inside its limit of 0.4 s.
        a.checks[2] = Check(3, "carriage moving", 0.30 + 0.0025 * k, 0.25, 0.4, 2000);
        ASSERT_EQ(a.checks[2].status, "PASS");
        shift.push_back(a);
    }
    Store(dir.File("results.sqlite"), shift);
    const auto ran = Results({"--results", dir.File("results.sqlite"), "--format", "json"});
    ASSERT_EQ(ran.exit, 0) << ran.err;
    const QJsonObject j = Json(ran.out);
    EXPECT_EQ(j["attempts"]["PASS"].toInt(), 40);
    EXPECT_EQ(j["first_pass_yield"].toDouble(), 1.0);
    for (const QJsonValue& c_ : j["capability"].toArray()) {
        const QJsonObject c = c_.toObject();
        if (c["check"].toString() == "carriage moving") {
            EXPECT_LT(c["cpk"].toDouble(), 1.0);
            EXPECT_EQ(c["cpk_side"].toString(), "high");
        } else if (!c["cpk"].isNull()) {
            EXPECT_GT(c["cpk"].toDouble(), 1.0) << c["check"].toString().toStdString();
        }
    }
    const auto text = Results({"--results", dir.File("results.sqlite")});
    EXPECT_NE(text.out.find("carriage moving [s]  (Cpk below 1)"), std::string::npos) << text.out;
}

TEST(Results, BadInputIsRefusedWithItsReasonAndNothingIsWritten) {
    testsupport::TempDir dir;
    std::vector<Attempt> shift = Shift();
    Store(dir.File("results.sqlite"), shift);
    testsupport::WriteAll(dir.File("noise.sqlite"), testsupport::RandomBytes(8192, 5));
    ASSERT_EQ(testsupport::Shell("sqlite3 " + dir.File("v3.sqlite") +
                                 " 'CREATE TABLE uut_result (id INTEGER); CREATE TABLE "
                                 "check_result (uut_id INTEGER); PRAGMA user_version = 3'"),
              0);
    const std::string db = dir.File("results.sqlite");
    const std::string before = testsupport::ReadAll(db);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"--results", dir.File("none.sqlite")}, 1, "no results database at"},
        {{"--results", dir.File("noise.sqlite")}, 1, "is not a results database"},
        {{"--results", dir.File("v3.sqlite")}, 1, "schema version 3; this program reads version 2 and older"},
        {{"--results", db, "--since", "2999-01-01"}, 2, "is in the future"},
        {{"--results", db, "--since", "2026-12-31T08:00Z", "--until", "2026-12-31T07:00Z"}, 2,
         "must be before --until"},
        {{"--results", db, "--since", "yesterday"}, 2, "--since takes a time"},
        {{"--results", db, "--until", "2026-02-30"}, 2, "--until takes a time"},
        {{"--results", db, "--since", "2026-12-31T25:00"}, 2, "--since takes a time"},
        {{"--results", db, "--format", "xml"}, 2, "--format takes text, csv or json"},
        {{"--results", db, "-o", db}, 2, "would write onto the results database"},
        {{"--results", db, "--html", db}, 2, "would write onto the results database"},
        {{"--results", "postgresql://nobody@/bench?host=" + dir.Path() + "/no-server"}, 1,
         "cannot connect"},
        {{"--results", "postgresql://viewer@no-such-host.invalid/line"}, 1,
         "could not translate host name \"no-such-host.invalid\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "-o") == args.end()) {
            args.insert(args.end(), {"-o", dir.File("out.txt")});
        }
        const auto ran = Results(args);
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        EXPECT_EQ(ran.exit, c.status) << line << "\n" << ran.err;
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << line << "\n" << ran.err;
        // What the database said, in one line: libpq's hints on lines of their own are joined.
        if (c.status == 1) {
            EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        }
        EXPECT_EQ(ran.err.find('\t'), std::string::npos) << ran.err;
        EXPECT_TRUE(ran.out.empty()) << line;
        EXPECT_FALSE(testsupport::Exists(dir.File("out.txt"))) << line;
    }
    EXPECT_EQ(testsupport::ReadAll(db), before);
}

// The figures and the page are two outputs: onto one file, under any spelling and standard
// output among them (as > or >> made it), they are refused with 2 before the database is
// opened, and the file is left as it was.
TEST(Results, TheFiguresAndThePageNeverLandOnOneFile) {
    testsupport::TempDir dir;
    std::vector<Attempt> shift = Shift();
    Store(dir.File("results.sqlite"), shift);
    testsupport::WriteAll(dir.File("old.html"), "earlier\n");
    const std::string db = dir.File("results.sqlite");
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"--format text --html old.html >> old.html",
         "standard output and --html old.html are the same file"},
        {"--html old.html -o - >> old.html",
         "-o standard output and --html old.html are the same file"},
        {"-o old.html --html ./old.html", "-o old.html and --html ./old.html are the same file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const int status = testsupport::Shell("cd " + dir.Path() + " && " + kCli +
                                              " results --results " + db + " " + c.args +
                                              " 2> err.txt");
        EXPECT_EQ(status, 2);
        const std::string said = testsupport::ReadAll(dir.File("err.txt"));
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(testsupport::ReadAll(dir.File("old.html")), "earlier\n");
    }
}

// Every output of results as it was when its writers were last meant to change it, byte for
// byte: the figures in each format, an empty selection (its yields a dash: a hyphen in text,
// an en dash on the page), one board's history and the page. A writer reshaped to write the
// same shows here what it wrote otherwise. One operator's name has Cyrillic, a comma and
// quotes: the columns count characters, CSV quotes it, JSON and HTML escape it. The
// database's path is written as DB, the page's making time and version as MADE; the pages are
// kept as -page.txt, data and not a page of the tree's own.
// PRINTER_BENCH_WRITE_GOLDEN=1 writes the files anew instead, for a change meant to show.
TEST(Results, EachFormatOfOneShiftIsWrittenAsItWas) {
    testsupport::TempDir dir;
    std::vector<Attempt> shift = Shift();
    shift.back().operatorName = "Сидорова \"А.\", смена 2";
    const std::string db = dir.File("results.sqlite");
    Store(db, shift);
    const std::string page = dir.File("yield.html");
    struct Case {
        std::vector<std::string> args;
        const char* golden;
    };
    const Case cases[] = {
        {{}, "results-shift.txt"},
        {{"--format", "csv"}, "results-shift.csv"},
        {{"--format", "json"}, "results-shift.json"},
        {{"--station", "nobody"}, "results-empty.txt"},
        {{"--station", "nobody", "--format", "csv"}, "results-empty.csv"},
        {{"--station", "nobody", "--format", "json"}, "results-empty.json"},
        {{"--serial", "SN0002"}, "results-history.txt"},
        {{"--serial", "SN0002", "--format", "csv"}, "results-history.csv"},
        {{"--serial", "SN0002", "--format", "json"}, "results-history.json"},
        {{"--html", page}, "results-shift-page.txt"},
        {{"--station", "nobody", "--html", page}, "results-empty-page.txt"},
    };
    const bool write = std::getenv("PRINTER_BENCH_WRITE_GOLDEN") != nullptr;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--results", db, "--runs", dir.File("runs")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::filesystem::remove(page);
        const auto ran = Results(args);
        ASSERT_EQ(ran.exit, 0) << c.golden << "\n" << ran.err;
        const bool html = std::string(c.golden).ends_with("-page.txt");
        std::string got = html ? testsupport::ReadAll(page) : ran.out;
        if (html) {
            EXPECT_TRUE(ran.out.empty()) << c.golden;
        }
        for (std::size_t at; (at = got.find(db)) != std::string::npos;) {
            got.replace(at, db.size(), "DB");
        }
        got = std::regex_replace(got, std::regex("<th>Составлено</th><td>[^<]*</td>"),
                                 "<th>Составлено</th><td>MADE</td>");
        const std::string path = std::string(PRINTER_BENCH_SOURCE) + "/tests/golden/" + c.golden;
        if (write) {
            testsupport::WriteAll(path, got);
            continue;
        }
        EXPECT_EQ(got, testsupport::ReadAll(path)) << c.golden << " differs from what it was";
    }
}

} // namespace

namespace {

// The JSON of the figures without the database's name, which differs between two databases.
std::string Figures(const std::string& json) {
    QJsonObject j = Json(json);
    j.remove("database");
    return QJsonDocument(j).toJson().toStdString();
}

// The shift stored twice, in dir's results.sqlite and in the server's database "line", the same
// attempts (their UUIDs too) in both; the server's URL. stored, when given, takes the attempts.
std::string StoreTheShiftInBoth(testsupport::PgServer& server, const testsupport::TempDir& dir,
                                std::vector<Attempt>* stored = nullptr) {
    std::vector<Attempt> shift = Shift();
    std::vector<Attempt> copy = shift;
    Store(dir.File("results.sqlite"), shift);
    const std::string url = server.CreateDatabase("line");
    Store(url, copy, server.Env());
    if (stored != nullptr) {
        *stored = shift;
    }
    return url;
}

TEST(ResultsOnPostgreSQL, TheSameShiftGivesTheSameFiguresAsTheSqliteFile) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    testsupport::TempDir dir;
    std::vector<Attempt> shift;
    const std::string url = StoreTheShiftInBoth(server, dir, &shift);
    // Stored again (a queue delivered twice): each attempt is there once.
    {
        std::vector<Attempt> again = Shift();
        for (std::size_t k = 0; k < again.size(); ++k) {
            again[k].uuid = shift[k].uuid;
        }
        Store(url, again, server.Env());
    }
    EXPECT_EQ(server.Psql("SELECT count(*) FROM uut_result", "line").out, "20\n");

    for (const char* format : {"json", "text", "csv"}) {
        const auto lite = Results({"--results", dir.File("results.sqlite"), "--format", format});
        const auto pg = Results({"--results", url, "--format", format}, server.Env());
        ASSERT_EQ(lite.exit, 0) << lite.err;
        ASSERT_EQ(pg.exit, 0) << pg.err;
        if (std::string(format) == "json") {
            ExpectFigures(Json(pg.out), shift);
            EXPECT_EQ(Figures(pg.out), Figures(lite.out));
        } else {
            // The same lines but the first, which names the database.
            EXPECT_EQ(pg.out.substr(pg.out.find('\n')), lite.out.substr(lite.out.find('\n')))
                << format;
        }
    }
    const auto history = Results({"--results", url, "--serial", "SN0002", "--format", "json"},
                                 server.Env());
    const auto liteHistory = Results({"--results", dir.File("results.sqlite"), "--serial",
                                      "SN0002", "--format", "json"});
    EXPECT_EQ(Figures(history.out), Figures(liteHistory.out));
    const auto st2 = Results({"--results", url, "--station", "st2", "--since",
                              "2026-12-31T06:10Z", "--format", "json"},
                             server.Env());
    const auto liteSt2 = Results({"--results", dir.File("results.sqlite"), "--station", "st2",
                                  "--since", "2026-12-31T06:10Z", "--format", "json"});
    EXPECT_EQ(Figures(st2.out), Figures(liteSt2.out));
}

TEST(ResultsOnPostgreSQL, ALoginThatFailsOrAnotherSchemaIsRefusedAndNoPasswordIsShown) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    testsupport::TempDir dir;
    const std::string url = server.CreateDatabase("line");
    std::vector<Attempt> shift = Shift();
    Store(url, shift, server.Env());
    const std::string other = server.CreateDatabase("other");
    ASSERT_EQ(server.Psql("CREATE TABLE schema_version (version INTEGER); INSERT INTO "
                          "schema_version VALUES (3)",
                          "other")
                  .exit,
              0);
    server.CreateDatabase("empty");
    const std::string withPassword = "postgresql://postgres:" + std::string(server.kPassword) +
                                     "@/line?host=" + server.Folder();
    struct Case {
        std::string url;
        std::map<std::string, std::string> env;
        std::string says;
    };
    const Case cases[] = {
        {url, server.Env("wrong"), "password authentication failed"},
        {url, {{"PGPASSWORD", ""}, {"PGPASSFILE", dir.File("none")}}, "no password supplied"},
        {other, server.Env(), "schema version 3; this program reads version 2 and older"},
        {server.Url("empty"), server.Env(), "is not a results database"},
        {server.Url("absent"), server.Env(), "database \"absent\" does not exist"},
        {withPassword, server.Env(), "holds a password"},
        {"postgresql://postgres@/line?host=" + server.Folder() + "&password=" +
             server.kPassword,
         server.Env(), "holds a password"},
    };
    for (const Case& c : cases) {
        const auto ran = Results({"--results", c.url, "-o", dir.File("out.json"), "--html",
                                  dir.File("out.html")},
                                 c.env);
        EXPECT_EQ(ran.exit, 1) << c.url << "\n" << ran.err;
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.url << "\n" << ran.err;
        EXPECT_EQ(ran.err.find(server.kPassword), std::string::npos) << ran.err;
        EXPECT_FALSE(testsupport::Exists(dir.File("out.json")));
        EXPECT_FALSE(testsupport::Exists(dir.File("out.html")));
    }
    // The password file, as psql takes it.
    testsupport::WriteAll(dir.File("pgpass"), "*:*:*:postgres:" + std::string(server.kPassword) + "\n");
    ::chmod(dir.File("pgpass").c_str(), 0600);
    const auto passfile = Results({"--results", url}, {{"PGPASSWORD", ""}, {"PGPASSFILE", dir.File("pgpass")}});
    EXPECT_EQ(passfile.exit, 0) << passfile.err;
}

TEST(ResultsOnPostgreSQL, AStationNeedsOnlyTheGrantsTheGuideLists) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    const std::string url = server.CreateDatabase("line");
    std::vector<Attempt> first = {Shift().front()};
    Store(url, first, server.Env()); // the tables, made by the owner
    // The guide's grants, word for word.
    const auto granted = server.Psql(
        "CREATE ROLE station LOGIN PASSWORD 'st-secret';"
        "GRANT CONNECT ON DATABASE line TO station;"
        "GRANT USAGE ON SCHEMA public TO station;"
        "GRANT SELECT ON schema_version TO station;"
        "GRANT INSERT ON uut_result, check_result TO station;"
        "GRANT SELECT (id, uuid, serial_number, attempt) ON uut_result TO station;",
        "line");
    ASSERT_EQ(granted.exit, 0) << granted.err;
    ::setenv("PGPASSWORD", "st-secret", 1);
    std::string error;
    auto store = results::OpenStore(server.Url("line", "station"), results::Access::Write, &error);
    ASSERT_TRUE(store) << error;
    std::vector<Attempt> shift = Shift();
    for (std::size_t k = 1; k < shift.size(); ++k) {
        ASSERT_TRUE(store->Add(shift[k], &error)) << error;
    }
    ASSERT_TRUE(store->Add(shift[3], &error)) << error; // once more: stored once
    const auto last = store->LastAttempt("SN0002", &error);
    ASSERT_TRUE(last) << error;
    EXPECT_EQ(*last, 3);
    ::setenv("PGPASSWORD", testsupport::PgServer::kPassword, 1);
    EXPECT_EQ(server.Psql("SELECT count(*) FROM uut_result", "line").out, "20\n");
    EXPECT_EQ(server.Psql("SELECT count(*) FROM check_result", "line").out,
              server.Psql("SELECT count(*) FROM check_result c JOIN uut_result u ON u.id = c.uut_id", "line").out);
    // What the station may not do: read the figures, change or remove a row.
    const auto reads = Results({"--results", server.Url("line", "station")}, {{"PGPASSWORD", "st-secret"}});
    EXPECT_EQ(reads.exit, 1);
    EXPECT_NE(reads.err.find("permission denied"), std::string::npos) << reads.err;
    const auto removes = testsupport::RunTool(
        {"/usr/bin/psql", "-X", "-d", server.Url("line", "station"), "-c", "DELETE FROM uut_result"},
        {.env = {{"PGPASSWORD", "st-secret"}}});
    EXPECT_NE(removes.exit, 0);
    EXPECT_NE(removes.err.find("permission denied"), std::string::npos) << removes.err;
}

} // namespace

namespace {

TEST(ResultsOnPostgreSQL, AttemptsMadeWhileTheServerIsAwayAreQueuedAndDeliveredOnce) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    testsupport::TempDir dir;
    const std::string url = server.CreateDatabase("line");
    ::setenv("PGPASSWORD", testsupport::PgServer::kPassword, 1);
    std::string error;
    auto opened = results::OpenStore(url, results::Access::Write, &error);
    ASSERT_TRUE(opened) << error;
    auto store = results::WithQueue(std::move(opened), dir.File("queue.sqlite"));
    std::vector<Attempt> shift = Shift();
    std::size_t k = 0;
    for (; k < 6; ++k) {
        ASSERT_TRUE(store->Add(shift[k], &error)) << error;
    }
    EXPECT_TRUE(store->TakeNotices().empty());
    EXPECT_FALSE(testsupport::Exists(dir.File("queue.sqlite"))) << "a queue made with nothing to queue";

    ASSERT_TRUE(server.Stop());
    for (; k < 12; ++k) {
        ASSERT_TRUE(store->Add(shift[k], &error)) << error;
        const auto notices = store->TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("cannot be reached"), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find(std::to_string(k - 5) + " waiting"), std::string::npos) << notices[0];
        EXPECT_EQ(notices[0].find(testsupport::PgServer::kPassword), std::string::npos);
    }
    // The next attempt number of a board re-tested while the server was away: from the queue.
    const auto last = store->LastAttempt("SN0002", &error);
    ASSERT_TRUE(last) << error;
    EXPECT_EQ(*last, 2);

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(store->Add(shift[k++], &error)) << error;
    const auto notices = store->TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("6 queued attempts delivered"), std::string::npos) << notices[0];
    for (; k < shift.size(); ++k) {
        ASSERT_TRUE(store->Add(shift[k], &error)) << error;
    }
    EXPECT_EQ(server.Psql("SELECT count(*), count(DISTINCT uuid) FROM uut_result", "line").out, "20|20\n");
    EXPECT_EQ(server.Psql("SELECT count(*) FROM check_result", "line").out,
              std::to_string(5 * std::count_if(shift.begin(), shift.end(), [](const Attempt& a) {
                                 return !a.checks.empty();
                             })) + "\n");
    // The queue is empty, and the figures are the shift's.
    const auto queued = Results({"--results", dir.File("queue.sqlite"), "--format", "json"});
    EXPECT_EQ(Json(queued.out)["attempts"].toObject()["total"].toInt(), 0) << queued.err;
    const auto ran = Results({"--results", url, "--format", "json"}, server.Env());
    ASSERT_EQ(ran.exit, 0) << ran.err;
    ExpectFigures(Json(ran.out), shift);
}

} // namespace

namespace {

// The SQL blocks of the guide's chapter on the line's results, with the first line of each.
std::vector<std::string> GuideQueries() {
    const std::string guide = testsupport::ReadAll(PRINTER_BENCH_SOURCE "/docs/USER_GUIDE.md");
    const auto start = guide.find("\n## The line's results\n");
    const auto end = guide.find("\n## ", start + 1);
    std::vector<std::string> blocks;
    for (auto at = guide.find("```sql\n", start); at != std::string::npos && at < end;
         at = guide.find("```sql\n", at + 1)) {
        const auto body = at + 7;
        blocks.push_back(guide.substr(body, guide.find("```", body) - body));
    }
    return blocks;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (auto bar = line.find('|'); ; bar = line.find('|', from)) {
        fields.push_back(line.substr(from, bar - from));
        if (bar == std::string::npos) {
            break;
        }
        from = bar + 1;
    }
    return fields;
}

// Every query of the guide's chapter, run by the sqlite3 shell on the file and by psql on the
// server's database: the same answers from both, and the figures of results (j).
void ExpectTheGuidesQueriesGive(const QJsonObject& j, const std::string& file,
                                const testsupport::PgServer& server, const std::string& database) {
    const std::vector<std::string> queries = GuideQueries();
    ASSERT_GE(queries.size(), 10u);
    int ran = 0, apart = 0;
    for (const std::string& sql : queries) {
        const std::string first = sql.substr(0, sql.find('\n'));
        if (first == "-- administration" || first == "-- upgrade to schema 2") {
            ++apart; // run as they stand by the tests of the grants and of the upgrade
            continue;
        }
        const bool onSqlite = first != "-- PostgreSQL", onServer = first != "-- SQLite";
        std::string lite, pg;
        if (onSqlite) {
            const auto r = RunTool({"/usr/bin/sqlite3", "-batch", file},
                                   {.input = sql});
            ASSERT_EQ(r.exit, 0) << sql << r.err;
            lite = r.out;
        }
        if (onServer) {
            const auto r = server.Psql(sql, database);
            ASSERT_EQ(r.exit, 0) << sql << r.err;
            pg = r.out;
        }
        ++ran;
        if (onSqlite && onServer) {
            EXPECT_EQ(lite, pg) << sql;
        }
        const std::string& out = onSqlite ? lite : pg;
        if (sql.find("AS first_pass,") != std::string::npos && sql.find("final_pass") != std::string::npos) {
            EXPECT_EQ(out, std::to_string(j["boards"].toInt()) + "|" +
                               std::to_string(j["first_pass"].toInt()) + "|" +
                               std::to_string(j["final_pass"].toInt()) + "|" +
                               std::to_string(j["retested"].toInt()) + "\n");
        } else if (sql.find("first_check") != std::string::npos) {
            std::string want;
            for (const QJsonValue& e : j["pareto"].toArray()) {
                want += e.toObject()["check"].toString().toStdString() + "|" +
                        std::to_string(e.toObject()["count"].toInt()) + "\n";
            }
            EXPECT_EQ(out, want);
        } else if (sql.find("AS hour") != std::string::npos) {
            std::string want;
            for (const QJsonValue& e : j["hours"].toArray()) {
                want += e.toObject()["hour"].toString().toStdString() + "|" +
                        std::to_string(e.toObject()["boards"].toInt()) + "|" +
                        std::to_string(e.toObject()["first_pass"].toInt()) + "\n";
            }
            EXPECT_EQ(out, want);
        } else if (sql.find("AS cpk") != std::string::npos) {
            std::istringstream lines(out);
            int rows = 0;
            for (std::string line; std::getline(lines, line); ++rows) {
                const auto f = Split(line);
                ASSERT_EQ(f.size(), 7u) << line;
                for (const QJsonValue& v : j["capability"].toArray()) {
                    const QJsonObject c = v.toObject();
                    if (c["check"].toString().toStdString() == f[0]) {
                        EXPECT_EQ(std::stoi(f[1]), c["n"].toInt());
                        EXPECT_NEAR(std::stod(f[2]), c["mean"].toDouble(), 1e-4 * std::abs(c["mean"].toDouble()));
                        const double sd = f[3].empty() ? 0.0 : std::stod(f[3]);
                        EXPECT_NEAR(sd, c["sd"].toDouble(), 1e-4 * c["sd"].toDouble() + 1e-6) << line;
                        if (c["cpk"].isNull()) {
                            EXPECT_TRUE(f[6].empty()) << line; // values all the same
                        } else {
                            EXPECT_NEAR(std::stod(f[6]), c["cpk"].toDouble(),
                                        1e-4 * std::abs(c["cpk"].toDouble()))
                                << line;
                        }
                    }
                }
            }
            EXPECT_EQ(rows, j["capability"].toArray().size());
        }
    }
    EXPECT_EQ(ran, static_cast<int>(queries.size()) - apart);
}

TEST(ResultsOnPostgreSQL, TheGuidesQueriesGiveTheFiguresOfResultsOnBothDatabases) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    testsupport::TempDir dir;
    StoreTheShiftInBoth(server, dir);
    const auto json = Results({"--results", dir.File("results.sqlite"), "--format", "json"});
    ExpectTheGuidesQueriesGive(Json(json.out), dir.File("results.sqlite"), server, "line");
}

// A block of SQL the guide gives: the one whose first line is this.
std::string GuideBlock(const std::string& first) {
    const std::string guide = testsupport::ReadAll(PRINTER_BENCH_SOURCE "/docs/USER_GUIDE.md");
    const auto at = guide.find("```sql\n" + first + "\n");
    EXPECT_NE(at, std::string::npos) << "the guide has no block " << first;
    const auto body = at + 7;
    return at == std::string::npos ? "" : guide.substr(body, guide.find("```", body) - body);
}

// The rows of a results database as its own client gives them (sqlite3 or psql: "|" between
// columns, NULL empty), read back into attempts with their checks.
std::vector<Attempt> RowsOf(const std::function<std::string(const std::string&)>& query) {
    std::vector<Attempt> rows;
    std::map<std::int64_t, std::size_t> byId;
    std::istringstream attempts(query("SELECT id, serial_number, attempt, station_id, operator, "
                                      "started_at, outcome, reason FROM uut_result ORDER BY id;"));
    for (std::string line; std::getline(attempts, line);) {
        const auto f = Split(line);
        EXPECT_EQ(f.size(), 8u) << line;
        if (f.size() != 8u) {
            continue;
        }
        Attempt a;
        a.id = std::stoll(f[0]);
        a.serialNumber = f[1];
        a.attempt = std::stoi(f[2]);
        a.stationId = f[3];
        a.operatorName = f[4];
        a.startedAt = f[5];
        a.outcome = results::OutcomeNamed(f[6]).value_or(Outcome::Error);
        if (!f[7].empty()) {
            a.reason = f[7];
        }
        byId[a.id] = rows.size();
        rows.push_back(a);
    }
    std::istringstream checks(query("SELECT uut_id, seq, name, status, value, low_limit, "
                                    "high_limit, unit, sample FROM check_result ORDER BY uut_id, seq;"));
    auto real = [](const std::string& f) {
        return f.empty() ? std::nullopt : std::optional<double>(std::stod(f));
    };
    for (std::string line; std::getline(checks, line);) {
        const auto f = Split(line);
        EXPECT_EQ(f.size(), 9u) << line;
        if (f.size() != 9u || byId.count(std::stoll(f[0])) == 0) {
            ADD_FAILURE() << "a check of no attempt: " << line;
            continue;
        }
        CheckRow c;
        c.seq = std::stoi(f[1]);
        c.name = f[2];
        c.status = f[3];
        c.value = real(f[4]);
        c.lowLimit = real(f[5]);
        c.highLimit = real(f[6]);
        if (!f[7].empty()) {
            c.unit = f[7];
        }
        if (!f[8].empty()) {
            c.sample = std::stoll(f[8]);
        }
        rows[byId[std::stoll(f[0])]].checks.push_back(c);
    }
    return rows;
}

// The previous chapter's scripted shift of twenty boards, played by two stations at once: one
// into its own SQLite file, one into the server under an account with only the grants the guide
// gives. results on each has the figures counted here from that database's rows; the two agree,
// the second read under the guide's account for viewers; the guide's queries give them too.
TEST(ResultsOnPostgreSQL, AStationsScriptedShiftHasTheFiguresOfItsRowsOnBothDatabases) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    testsupport::TempDir dir;
    const std::string profile = PRINTER_BENCH_SOURCE "/samples/printer-run.toml";
    const std::string url = server.CreateDatabase("line");
    // The tables, made as the guide says: a station started once under the owner's account.
    const auto owner = RunTool({kCli, "station", "--profile", profile, "--device", "/dev/null",
                                "--runs", dir.File("owner"), "--results", url},
                               {.cwd = dir.Path(), .env = server.Env()});
    ASSERT_EQ(owner.exit, 0) << owner.out << owner.err;
    ASSERT_EQ(server.Psql("SELECT version FROM schema_version", "line").out, "2\n");
    const auto granted = server.Psql(GuideBlock("-- administration"), "line");
    ASSERT_EQ(granted.exit, 0) << granted.err;

    const std::vector<testsupport::Play> shift = testsupport::ScriptedShift();
    struct Line {
        std::string results, runs;
        std::map<std::string, std::string> env;
        testsupport::Ran ran;
    };
    Line lines[] = {
        {dir.File("lite/results.sqlite"), dir.File("lite"), {}, {}},
        {server.Url("line", "station"), dir.File("pg"), {{"PGPASSWORD", "the station's password"}}, {}},
    };
    std::vector<std::thread> threads;
    for (Line& line : lines) {
        threads.emplace_back([&] {
            testsupport::Child sim({kCli, "simulate", "--boards", testsupport::ShiftBoards(shift),
                                    "--rate", "200000"},
                                   dir.Path(), {}, true);
            const std::string device = sim.FirstLine();
            line.ran = RunTool({kCli, "station", "--profile", profile, "--device", device, "--runs",
                                line.runs, "--results", line.results, "--station", "line-1",
                                "--operator", "Ivanova", "--start-timeout", "1s", "--silence", "0.3s"},
                               {.cwd = dir.Path(), .env = line.env,
                                .input = testsupport::ShiftSerials(shift),
                                .timeout = std::chrono::seconds(120)});
            sim.Wait(std::chrono::seconds(10));
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const Line& line : lines) {
        ASSERT_EQ(line.ran.exit, 0) << line.results << "\n" << line.ran.out << line.ran.err;
        EXPECT_EQ(line.ran.out.find("cannot be reached"), std::string::npos) << line.ran.out;
    }

    const std::vector<Attempt> liteRows = RowsOf([&](const std::string& sql) {
        const auto r = RunTool({"/usr/bin/sqlite3", "-batch", lines[0].results}, {.input = sql});
        EXPECT_EQ(r.exit, 0) << sql << r.err;
        return r.out;
    });
    const std::vector<Attempt> pgRows = RowsOf([&](const std::string& sql) {
        const auto r = server.Psql(sql, "line");
        EXPECT_EQ(r.exit, 0) << sql << r.err;
        return r.out;
    });
    for (const auto* rows : {&liteRows, &pgRows}) {
        ASSERT_EQ(rows->size(), shift.size());
        for (std::size_t k = 0; k < shift.size(); ++k) {
            EXPECT_EQ((*rows)[k].serialNumber, shift[k].serial);
            EXPECT_EQ(results::OutcomeName((*rows)[k].outcome), shift[k].outcome) << shift[k].serial;
        }
    }
    const auto lite = Results({"--results", lines[0].results, "--format", "json"});
    const auto pg = Results({"--results", server.Url("line", "viewer"), "--format", "json"},
                            {{"PGPASSWORD", "the viewer's password"}});
    ASSERT_EQ(lite.exit, 0) << lite.err;
    ASSERT_EQ(pg.exit, 0) << pg.err;
    ExpectFigures(Json(lite.out), liteRows);
    ExpectFigures(Json(pg.out), pgRows);
    // The two shifts' figures are the same, but for the database's name and, should the two
    // have straddled an hour, the hours (each checked above against its own rows).
    // When each attempt started differs by milliseconds between the two lines: left out.
    std::function<QJsonValue(const QJsonValue&)> timeless = [&](const QJsonValue& v) -> QJsonValue {
        if (v.isArray()) {
            QJsonArray a;
            for (const QJsonValue& e : v.toArray()) {
                a.append(timeless(e));
            }
            return a;
        }
        if (!v.isObject()) {
            return v;
        }
        QJsonObject o;
        const QJsonObject in = v.toObject();
        for (auto it = in.begin(); it != in.end(); ++it) {
            if (it.key() != "started_at") {
                o.insert(it.key(), timeless(it.value()));
            }
        }
        return o;
    };
    auto figures = [&](const std::string& json) {
        QJsonObject j = Json(json);
        j.remove("database");
        j.remove("hours");
        return QJsonDocument(timeless(j).toObject()).toJson().toStdString();
    };
    EXPECT_EQ(figures(pg.out), figures(lite.out));
    ExpectTheGuidesQueriesGive(Json(lite.out), lines[0].results, server, "line");
}

} // namespace

namespace {

// The selections whose figures come from check_summary's whole hours and the rows of the hours
// cut at their edges (the shift runs from 06:00 to 07:29), each with the attempts it keeps.
struct Selection {
    std::vector<std::string> args;
    std::function<bool(const Attempt&)> keeps;
};

std::vector<Selection> Selections() {
    auto between = [](std::string since, std::string until) {
        return [=](const Attempt& a) {
            return (since.empty() || a.startedAt >= since) && (until.empty() || a.startedAt < until);
        };
    };
    return {
        {{}, between("", "")},
        {{"--since", "2026-12-31T06:10Z"}, between("2026-12-31T06:10", "")},
        {{"--until", "2026-12-31T07:20Z"}, between("", "2026-12-31T07:20")},
        {{"--since", "2026-12-31T06:10Z", "--until", "2026-12-31T07:20Z"},
         between("2026-12-31T06:10", "2026-12-31T07:20")},
        {{"--since", "2026-12-31T06:10Z", "--until", "2026-12-31T06:20Z"},
         between("2026-12-31T06:10", "2026-12-31T06:20")},
        {{"--since", "2026-12-31T06:00Z", "--until", "2026-12-31T07:00Z"},
         between("2026-12-31T06:00", "2026-12-31T07:00")},
        {{"--since", "2026-12-31T07:00Z", "--until", "2026-12-31T07:05Z"},
         between("2026-12-31T07:00", "2026-12-31T07:05")},
        {{"--since", "2026-12-31T06:24:01.250Z"}, between("2026-12-31T06:24:01.250", "")},
        {{"--station", "st2", "--until", "2026-12-31T07:10Z"},
         [=](const Attempt& a) { return a.stationId == "st2" && between("", "2026-12-31T07:10")(a); }},
        {{"--profile-sha256", std::string(64, 'b'), "--since", "2026-12-31T07:01Z"},
         [=](const Attempt& a) {
             return a.profileSha256[0] == 'b' && between("2026-12-31T07:01", "")(a);
         }},
    };
}

// Two answers of results as JSON, the same but for the database's name and the last digits
// of a figure (the summary's sums and the rows' running mean round differently: a Cpk of 0
// from one may be 8e-15 from the other). Where they differ, which figure.
std::string Difference(const QJsonValue& a, const QJsonValue& b, const std::string& at = "") {
    if (a.isDouble() && b.isDouble()) {
        const double x = a.toDouble(), y = b.toDouble();
        return std::abs(x - y) <= 1e-9 * std::max(std::abs(x), std::abs(y)) + 1e-12
                   ? ""
                   : at + ": " + std::to_string(x) + " against " + std::to_string(y);
    }
    if (a.type() != b.type()) {
        return at + ": of another kind";
    }
    if (a.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size()) {
            return at + ": " + std::to_string(x.size()) + " against " + std::to_string(y.size());
        }
        for (int k = 0; k < x.size(); ++k) {
            if (std::string d = Difference(x[k], y[k], at + "[" + std::to_string(k) + "]"); !d.empty()) {
                return d;
            }
        }
        return "";
    }
    if (a.isObject()) {
        QJsonObject x = a.toObject(), y = b.toObject();
        x.remove("database");
        y.remove("database");
        if (x.keys() != y.keys()) {
            return at + ": other fields";
        }
        for (const QString& key : x.keys()) {
            if (std::string d = Difference(x[key], y[key], at + "." + key.toStdString()); !d.empty()) {
                return d;
            }
        }
        return "";
    }
    return a == b ? "" : at + ": " + QJsonDocument(QJsonArray{a}).toJson(QJsonDocument::Compact).toStdString() +
                             " against " + QJsonDocument(QJsonArray{b}).toJson(QJsonDocument::Compact).toStdString();
}

std::string Difference(const std::string& a, const std::string& b) {
    return Difference(QJsonValue(Json(a)), QJsonValue(Json(b)));
}

// The summary's rows, as its own client gives them (sums to nine places).
const char* const kSummaryRows =
    "SELECT hour, station_id, profile_sha256, name, unit, low_limit, high_limit, n, ref, "
    "round(sum_d, 9), round(sum_d2, 9), min_value, max_value FROM check_summary ORDER BY hour, "
    "station_id, profile_sha256, name, unit, low_limit, high_limit;";

// What a file of schema 1 holds: the tables without the summary and its indexes.
const char* const kBackToSchema1Sqlite =
    "DROP TRIGGER check_summary_add; DROP TABLE check_summary; DROP INDEX check_result_failed; "
    "DROP INDEX uut_result_retested; DROP INDEX uut_result_not_judged; PRAGMA user_version = 1;";

// A shift stored through the triggers gives the figures its rows give when read without the
// summary (a copy of the file as schema 1 left it) and those counted here, for every selection,
// mid-hour edges too; the figures do come from the summary; a station that opens the schema 1
// copy to write brings it to schema 2 with the same summary.
TEST(Results, TheSummaryKeptAsRowsAreStoredGivesTheFiguresOfTheRows) {
    testsupport::TempDir dir;
    std::vector<Attempt> shift = Shift();
    const std::string v2 = dir.File("results.sqlite"), v1 = dir.File("schema1.sqlite");
    Store(v2, shift);
    ASSERT_EQ(testsupport::Shell("sqlite3 " + v2 + " 'PRAGMA wal_checkpoint(TRUNCATE)' >/dev/null && cp " +
                                 v2 + " " + v1 + " && sqlite3 " + v1 + " '" + kBackToSchema1Sqlite + "'"),
              0);
    ASSERT_EQ(testsupport::SqliteQuery(v1, "PRAGMA user_version"), "1\n");
    const std::string summary = testsupport::SqliteQuery(v2, kSummaryRows);
    // Two hours, two stations, two profiles (one an hour), five checks.
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 2 * 2 * 5) << summary;
    for (const Selection& s : Selections()) {
        std::vector<std::string> args = {"--results", v2, "--format", "json"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        const auto fromSummary = Results(args);
        args[1] = v1;
        const auto fromRows = Results(args);
        std::string line;
        for (const auto& a : s.args) {
            line += a + " ";
        }
        ASSERT_EQ(fromSummary.exit, 0) << line << fromSummary.err;
        ASSERT_EQ(fromRows.exit, 0) << line << fromRows.err;
        EXPECT_EQ(Difference(fromSummary.out, fromRows.out), "") << line;
        std::vector<Attempt> kept;
        std::copy_if(shift.begin(), shift.end(), std::back_inserter(kept), s.keeps);
        SCOPED_TRACE(line);
        ExpectFigures(Json(fromSummary.out), kept);
    }
    // The capability is the summary's: a summary changed by hand changes the figures.
    const std::string altered = dir.File("altered.sqlite");
    ASSERT_EQ(testsupport::Shell("cp " + v2 + " " + altered + " && sqlite3 " + altered +
                                 " \"UPDATE check_summary SET n = n + 1000 WHERE name = 'step count'\""),
              0);
    const auto changed = Results({"--results", altered, "--format", "json"});
    ASSERT_EQ(changed.exit, 0) << changed.err;
    for (const QJsonValue& c : Json(changed.out)["capability"].toArray()) {
        if (c["check"].toString() == "step count") {
            EXPECT_GT(c["n"].toInt(), 1000);
        }
    }

    // A station opening the schema 1 file: schema 2, the summary made from its rows as the
    // triggers made it, the figures the same, and the next attempt summed in as it is stored.
    {
        std::string error;
        auto store = results::OpenStore(v1, results::Access::Write, &error);
        ASSERT_TRUE(store) << error;
    }
    EXPECT_EQ(testsupport::SqliteQuery(v1, "PRAGMA user_version"), "2\n");
    EXPECT_EQ(testsupport::SqliteQuery(v1, kSummaryRows), summary);
    const auto upgraded = Results({"--results", v1, "--format", "json"});
    const auto original = Results({"--results", v2, "--format", "json"});
    EXPECT_EQ(Difference(upgraded.out, original.out), "");
    std::vector<Attempt> more = {Board("SN0099", 1, "late-feed", 30, "st1", "Ivanova")};
    std::vector<Attempt> same = more;
    same[0].uuid = results::NewUuid();
    Store(v1, more);
    Store(v2, same);
    EXPECT_EQ(testsupport::SqliteQuery(v1, kSummaryRows), testsupport::SqliteQuery(v2, kSummaryRows));
}

// A check whose value is the same on every board, in several hours and stations and at the
// edges of a selection, deviates by exactly nothing: no Cpk, on both databases, from the
// summary and from the rows. 0.1663 summed as a float is not quite 0.1663 times n.
TEST(ResultsOnPostgreSQL, AValueTheSameOnEveryBoardHasNoCpkFromTheSummaryOrTheRows) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    testsupport::TempDir dir;
    std::vector<Attempt> shift;
    for (int k = 0; k < 60; ++k) {
        Attempt a = Board("SN" + std::to_string(2000 + k), 1, "good", k * 2, k % 3 ? "st1" : "st2",
                          "Ivanova");
        a.checks[0] = Check(1, "sensor power", 0.1663, 0.0, 0.5, 100);
        a.checks[4] = Check(5, "run length", 4.0 + 0.01 * (k % 5), 3.5, 4.5, 5000);
        shift.push_back(a);
    }
    std::vector<Attempt> copy = shift;
    const std::string file = dir.File("results.sqlite");
    Store(file, shift);
    const std::string url = server.CreateDatabase("line");
    Store(url, copy, server.Env());
    const std::string old = server.CreateDatabase("old");
    std::vector<Attempt> third = Shift();
    third = shift;
    for (Attempt& a : third) {
        a.uuid = results::NewUuid();
    }
    Store(old, third, server.Env());
    ASSERT_EQ(server.Psql("DROP TRIGGER check_summary_add ON check_result; DROP FUNCTION "
                          "check_summary_add(); DROP TABLE check_summary; UPDATE schema_version "
                          "SET version = 1",
                          "old")
                  .exit,
              0);
    const std::vector<std::vector<std::string>> selections = {
        {}, {"--since", "2026-12-31T06:31Z", "--until", "2026-12-31T07:47Z"}};
    for (const auto& selection : selections) {
        for (const std::string& location : {file, url, old}) {
            std::vector<std::string> args = {"--results", location, "--format", "json"};
            args.insert(args.end(), selection.begin(), selection.end());
            const auto ran = Results(args, server.Env());
            ASSERT_EQ(ran.exit, 0) << location << ran.err;
            int seen = 0;
            for (const QJsonValue& c : Json(ran.out)["capability"].toArray()) {
                if (c["check"].toString() == "sensor power") {
                    ++seen;
                    EXPECT_EQ(c["sd"].toDouble(), 0.0) << location;
                    EXPECT_TRUE(c["cpk"].isNull()) << location;
                    EXPECT_DOUBLE_EQ(c["mean"].toDouble(), 0.1663) << location;
                } else if (c["check"].toString() == "run length") {
                    EXPECT_GT(c["sd"].toDouble(), 0.0) << location;
                    EXPECT_FALSE(c["cpk"].isNull()) << location;
                }
            }
            EXPECT_EQ(seen, 1) << location;
        }
    }
}

// A server's database of schema 1: read as it is, its figures from its rows; a station under
// the guide's insert-only account is told who can upgrade it and stores nothing; the guide's
// upgrade, run by the owner, brings it to schema 2 with the summary its rows give, and the
// station then works under the same grants, its attempts summed in.
TEST(ResultsOnPostgreSQL, ASchema1DatabaseIsReadAsItIsAndUpgradedByTheGuidesSql) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    const std::string url = server.CreateDatabase("line");
    const std::string fresh = server.CreateDatabase("fresh");
    std::vector<Attempt> shift = Shift();
    std::vector<Attempt> copy = shift;
    Store(url, shift, server.Env());
    Store(fresh, copy, server.Env());
    const std::string summary = server.Psql(kSummaryRows, "fresh").out;
    ASSERT_EQ(server.Psql("DROP TRIGGER check_summary_add ON check_result; DROP FUNCTION "
                          "check_summary_add(); DROP TABLE check_summary; DROP INDEX "
                          "check_result_failed, uut_result_retested, uut_result_not_judged; "
                          "UPDATE schema_version SET version = 1",
                          "line")
                  .exit,
              0);
    const auto asItIs = Results({"--results", url, "--format", "json"}, server.Env());
    const auto summed = Results({"--results", fresh, "--format", "json"}, server.Env());
    ASSERT_EQ(asItIs.exit, 0) << asItIs.err;
    EXPECT_EQ(Difference(asItIs.out, summed.out), "");
    ExpectFigures(Json(asItIs.out), shift);

    // The grants as the guide gave them for schema 1: the viewer's without the summary.
    std::string admin = GuideBlock("-- administration");
    const std::string summaryToo = "check_result, check_summary TO viewer";
    ASSERT_NE(admin.find(summaryToo), std::string::npos);
    admin.replace(admin.find(summaryToo), summaryToo.size(), "check_result TO viewer");
    const auto granted = server.Psql(admin, "line");
    ASSERT_EQ(granted.exit, 0) << granted.err;
    ::setenv("PGPASSWORD", "the station's password", 1);
    std::string error;
    EXPECT_FALSE(results::OpenStore(server.Url("line", "station"), results::Access::Write, &error));
    EXPECT_NE(error.find("schema version 1"), std::string::npos) << error;
    EXPECT_NE(error.find("the upgrade the user's guide gives"), std::string::npos) << error;
    ::setenv("PGPASSWORD", testsupport::PgServer::kPassword, 1);
    EXPECT_EQ(server.Psql("SELECT version FROM schema_version", "line").out, "1\n");

    const auto upgrade = server.Psql(GuideBlock("-- upgrade to schema 2"), "line");
    ASSERT_EQ(upgrade.exit, 0) << upgrade.err;
    EXPECT_EQ(server.Psql("SELECT version FROM schema_version", "line").out, "2\n");
    EXPECT_EQ(server.Psql(kSummaryRows, "line").out, summary);
    ::setenv("PGPASSWORD", "the station's password", 1);
    auto store = results::OpenStore(server.Url("line", "station"), results::Access::Write, &error);
    ASSERT_TRUE(store) << error;
    Attempt more = Board("SN0099", 1, "late-feed", 30, "st1", "Ivanova");
    ASSERT_TRUE(store->Add(more, &error)) << error;
    ::setenv("PGPASSWORD", testsupport::PgServer::kPassword, 1);
    EXPECT_EQ(server.Psql("SELECT sum(n) FROM check_summary WHERE hour = '2026-12-31T06' AND "
                          "station_id = 'st1'",
                          "line")
                  .out,
              std::to_string(5 * (4 + 1)) + "\n"); // st1's judged attempts in the first hour, and this one
    const auto viewer = Results({"--results", server.Url("line", "viewer"), "--format", "json"},
                                {{"PGPASSWORD", "the viewer's password"}});
    ASSERT_EQ(viewer.exit, 0) << viewer.err;
    shift.push_back(more);
    ExpectFigures(Json(viewer.out), shift);
}

} // namespace
