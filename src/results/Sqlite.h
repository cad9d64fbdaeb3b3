#pragma once

#include "results/Store.h"

#include <memory>
#include <string>

namespace results {

// The results in one SQLite file, shared by every station process on the machine: write-ahead
// logging, a busy timeout, one immediate transaction an attempt, each commit synced.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, Access access, std::string* error);

} // namespace results
