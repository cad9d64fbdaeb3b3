#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

// What can be wrong with a simulated board. Each is a fixed change of the good run's bytes, so
// the same run and fault give the same bytes on every machine.
enum class Fault { Good, MissingStep, StuckCarriage, LateFeed, NoSensorPower, Dead, Cut };

struct FaultInfo {
    Fault fault;
    const char* name; // as --fault and --boards take it
    const char* what; // for the help
};

// Every fault, in the help's order, "good" first.
const std::vector<FaultInfo>& Faults();
std::optional<Fault> FaultNamed(std::string_view name);
const char* FaultName(Fault fault);
// "good, missing-step, ..., cut": the names for a message.
std::string FaultNames();

// A board: what it sends from its first byte, and whether it goes on sending its last sample
// afterwards, as a powered board streams its state all the time, or falls silent.
struct BoardRun {
    std::vector<std::uint8_t> bytes;
    bool idles = true;
};

// The good run made bad by the fault; std::invalid_argument, saying what the run lacks, when
// the fault cannot be made from it (late-feed needs a feed change, ...).
BoardRun MakeBoard(const std::vector<std::uint8_t>& good, Fault fault);

} // namespace simulator
