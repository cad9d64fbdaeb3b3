#include "results/Sqlite.h"
#include "results/Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <sys/stat.h>

namespace results {

namespace {

class QueuedStore final : public Store {
public:
    QueuedStore(std::unique_ptr<Store> server, std::string queuePath)
        : m_server(std::move(server)), m_path(std::move(queuePath)) {}
    ~QueuedStore() override { sqlite3_close_v2(m_db); }

    const std::string& Location() const override { return m_server->Location(); }

    std::optional<int> LastAttempt(const std::string& serialNumber, std::string* error) override {
        int queued = 0;
        if (Exists() && Open(error)) {
            const auto q = m_queue->LastAttempt(serialNumber, error);
            if (!q) {
                return std::nullopt;
            }
            queued = *q;
        }
        std::string why;
        const auto stored = m_server->LastAttempt(serialNumber, &why);
        if (!stored) {
            if (!m_server->LostConnection()) {
                *error = why;
                return std::nullopt;
            }
            // The numbers this station gave while the server was away; the runs folder holds
            // the rest.
            return queued;
        }
        return std::max(*stored, queued);
    }

    bool Add(Attempt& attempt, std::string* error) override {
        std::string why;
        if (Exists() && !Deliver(&why)) {
            if (!m_server->LostConnection()) {
                *error = why;
                return false;
            }
            return Keep(attempt, why, error);
        }
        if (m_server->Add(attempt, &why)) {
            return true;
        }
        if (!m_server->LostConnection()) {
            *error = why;
            return false;
        }
        return Keep(attempt, why, error);
    }

    std::optional<std::vector<Attempt>> Attempts(const std::string& serialNumber,
                                                 std::string* error) override {
        auto stored = m_server->Attempts(serialNumber, error);
        if (!stored) {
            return std::nullopt;
        }
        if (Exists() && Open(error)) {
            auto queued = m_queue->Attempts(serialNumber, error);
            if (!queued) {
                return std::nullopt;
            }
            stored->insert(stored->end(), queued->begin(), queued->end());
            std::stable_sort(stored->begin(), stored->end(),
                             [](const Attempt& a, const Attempt& b) { return a.attempt < b.attempt; });
        }
        return stored;
    }

    bool LostConnection() const override { return m_server->LostConnection(); }

    bool DeliverQueued(std::string* error) override {
        if (!Exists()) {
            return true;
        }
        if (Deliver(error)) {
            return true;
        }
        m_notices.push_back(std::to_string(Waiting()) + " attempts wait in " + m_path +
                            " for the results database " + m_server->Location() + " (" + *error +
                            "); the next station to store an attempt delivers them");
        return false;
    }

    std::vector<std::string> TakeNotices() override {
        std::vector<std::string> n;
        n.swap(m_notices);
        return n;
    }

private:
    bool Exists() const {
        struct stat st {};
        return m_queue != nullptr || ::stat(m_path.c_str(), &st) == 0;
    }

    bool Open(std::string* error) {
        if (m_queue != nullptr) {
            return true;
        }
        m_queue = OpenSqliteStore(m_path, Access::Write, error);
        if (m_queue == nullptr) {
            return false;
        }
        if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            *error = "cannot open the queue " + m_path + ": " + sqlite3_errmsg(m_db);
            m_queue.reset();
            return false;
        }
        m_wait.Install(m_db);
        return true;
    }

    std::int64_t Waiting() {
        sqlite3_stmt* s = nullptr;
        std::int64_t n = 0;
        if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM uut_result", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            n = sqlite3_column_int64(s, 0);
        }
        sqlite3_finalize(s);
        return n;
    }

    // The attempt kept in the queue, the operator told.
    bool Keep(Attempt& attempt, const std::string& why, std::string* error) {
        std::string failure;
        if (!Open(&failure) || !m_queue->Add(attempt, &failure)) {
            *error = why + "; and the attempt could not be kept in the queue either: " + failure;
            return false;
        }
        m_notices.push_back("the results database " + m_server->Location() +
                            " cannot be reached (" + why + "): attempt " + std::to_string(attempt.attempt) +
                            " of " + attempt.serialNumber + " kept in " + m_path + ", " +
                            std::to_string(Waiting()) + " waiting to be delivered");
        return true;
    }

    // Every queued attempt delivered, oldest first, each removed from the queue once the server
    // has it. False with the reason at the first that could not be.
    bool Deliver(std::string* error) {
        if (!Open(error)) {
            return false;
        }
        std::vector<std::pair<std::string, std::string>> waiting; // uuid, serial
        {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(m_db, "SELECT uuid, serial_number FROM uut_result ORDER BY id",
                                   -1, &s, nullptr) != SQLITE_OK) {
                *error = "cannot read the queue " + m_path + ": " + sqlite3_errmsg(m_db);
                return false;
            }
            while (sqlite3_step(s) == SQLITE_ROW) {
                waiting.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                     reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
            }
            sqlite3_finalize(s);
        }
        std::size_t delivered = 0;
        for (const auto& [uuid, serial] : waiting) {
            auto attempts = m_queue->Attempts(serial, error);
            if (!attempts) {
                return false;
            }
            for (Attempt& a : *attempts) {
                if (a.uuid != uuid) {
                    continue;
                }
                a.id = 0;
                if (!m_server->Add(a, error)) {
                    if (delivered > 0) {
                        Said(delivered);
                    }
                    return false;
                }
                // Delivered: gone from the queue. Should the station stop before this, the
                // next delivery finds the attempt stored already and stores it no second time.
                if (!Remove(uuid, error)) {
                    return false;
                }
                ++delivered;
            }
        }
        if (delivered > 0) {
            Said(delivered);
        }
        return true;
    }

    void Said(std::size_t delivered) {
        m_notices.push_back(std::to_string(delivered) + " queued attempt" + (delivered == 1 ? "" : "s") +
                            " delivered to the results database " + m_server->Location() + ", " +
                            std::to_string(Waiting()) + " still waiting");
    }

    bool Remove(const std::string& uuid, std::string* error) {
        sqlite3_stmt* s = nullptr;
        bool ok = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (const char* sql : {"DELETE FROM check_result WHERE uut_id IN (SELECT id FROM "
                                "uut_result WHERE uuid = ?)",
                                "DELETE FROM uut_result WHERE uuid = ?"}) {
            ok = ok && sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) == SQLITE_OK &&
                 sqlite3_bind_text(s, 1, uuid.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                 sqlite3_step(s) == SQLITE_DONE;
            sqlite3_finalize(s);
            s = nullptr;
        }
        ok = ok && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) {
            *error = "cannot remove a delivered attempt from the queue " + m_path + ": " +
                     sqlite3_errmsg(m_db);
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return ok;
    }

    std::unique_ptr<Store> m_server;
    std::string m_path;
    std::unique_ptr<Store> m_queue;
    CommitWait m_wait;
    sqlite3* m_db = nullptr; // the queue's own connection, to list and remove what it holds
    std::vector<std::string> m_notices;
};

} // namespace

std::unique_ptr<Store> WithQueue(std::unique_ptr<Store> server, const std::string& queuePath) {
    return std::make_unique<QueuedStore>(std::move(server), queuePath);
}

} // namespace results
