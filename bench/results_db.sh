#!/usr/bin/env bash
# results of a line's database: 1,000,000 attempts with 30 checks each (or the count given),
# generated in SQL, in a SQLite file and in a PostgreSQL server of the bench's own; the time
# and peak memory of `results` (the text summary) against a plain SQL count(*) GROUP BY over
# the same check rows, in the same run; each the least time of three runs.
#     bench/results_db.sh BUILD [ATTEMPTS]
set -euo pipefail
build="$1"
attempts="${2:-1000000}"
# The shift ends within the last hour: two seconds an attempt.
base=$(( $(date +%s) / 3600 * 3600 - attempts * 2 ))
cli="$build/bin/printer-bench-cli"
work="$(mktemp -d /tmp/pb-results-bench.XXXXXX)"
pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$work"
  as_server=(runuser -u nobody --)
fi
stop() {
  if [ -f "$work/data/postmaster.pid" ]; then
    "${as_server[@]}" "$pgbin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap stop EXIT

# Board b gets attempt 1 at row b; every eleventh row is a second attempt of the board before,
# every 55th a third; about 13 % of attempts fail one check, 0.1 % are not judged. The checks'
# values spread over their limits.
uut_select() {  # $1: the SQL of row i as an integer series, $2 the dialect (sqlite|pg)
  local sn ts uuid
  if [ "$2" = sqlite ]; then
    sn="printf('SN%07d', b)"
    ts="strftime('%Y-%m-%dT%H:%M:%S', $base + i * 2, 'unixepoch') || '.000Z'"
    uuid="printf('%08x-0000-4000-8000-%012x', i, i)"
    folder="printf('SN%07d/%03d/capture.dat', b, CASE WHEN i = b THEN 1 WHEN i - b = 1 THEN 2 ELSE 3 END)"
  else
    sn="'SN' || lpad(b::text, 7, '0')"
    ts="to_char(to_timestamp($base + i * 2) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS') || '.000Z'"
    uuid="lpad(to_hex(i), 8, '0') || '-0000-4000-8000-' || lpad(to_hex(i), 12, '0')"
    folder="'SN' || lpad(b::text, 7, '0') || '/00' || (CASE WHEN i = b THEN 1 WHEN i - b = 1 THEN 2 ELSE 3 END) || '/capture.dat'"
  fi
  cat <<SQL
INSERT INTO uut_result
SELECT i + 1, $uuid, $sn, CASE WHEN i = b THEN 1 WHEN i - b = 1 THEN 2 ELSE 3 END,
       'st' || (i % 4 + 1), '/dev/ttyUSB' || (i % 4), 'op' || (i % 7 + 1), $ts, 1.5,
       CASE WHEN i % 997 = 3 THEN 'ERROR' WHEN i % 20 = 7 OR i % 11 = 9 THEN 'FAIL' ELSE 'PASS' END,
       CASE WHEN i % 997 = 3 THEN 'the board sent nothing' END,
       'board.toml', 'ab12', $folder, 100000, 'cd34', '0.1.0'
FROM (SELECT i, CASE WHEN i % 11 = 10 THEN i - 1 WHEN i % 55 = 54 THEN i - 2 ELSE i END AS b
      FROM ($1) AS n) AS a;
SQL
}
check_select() {  # $1: the SQL of the series 1..30 as seq
  cat <<SQL
INSERT INTO check_result
SELECT u.id, s.seq, 'check ' || s.seq,
       CASE WHEN u.outcome = 'FAIL' AND s.seq = u.id % 30 + 1 THEN 'FAIL' ELSE 'PASS' END,
       'within limits', 'value',
       10.0 + ((u.id * 7919 + s.seq * 104729) % 1000) / 1000.0, 9.0, 12.0, 'ms', u.id * 31 + s.seq
FROM uut_result u, ($1) AS s WHERE u.outcome <> 'ERROR';
SQL
}

# block FILE NAME: the SQL of the raw string NAME = R"sql(...)sql" in the store's source.
block() {
  awk -v name="$2" '
    index($0, name " = R\"sql(") { on = 1; next }
    on && /^\)sql";$/ { exit }
    on { print }' "$(dirname "$0")/../src/results/$1"
}

TIMEFORMAT=%3R
# measure LABEL COMMAND...: the least elapsed seconds of three runs (the machine may be busy),
# and the greatest peak resident memory among them.
measure() {
  local label="$1" best="" most=0 seconds kib
  shift
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
      echo "$label failed:" >&2
      cat "$work/err" >&2
      exit 1
    }
    read -r seconds kib <"$work/time"
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc)" -eq 1 ]; then best="$seconds"; fi
    if [ "$kib" -gt "$most" ]; then most="$kib"; fi
  done
  printf '  %-52s %7.2f s  %7.1f MiB\n' "$label" "$best" "$(echo "$most / 1024" | bc -l)"
}

echo "results of $attempts attempts with 30 checks each"
# SQLite: the station's own file, its tables as the station's store makes them; the rows put in
# as schema 1 held them and the file then brought to schema 2 as a station does (the summary
# made from the rows: what the summary's trigger would have made, in less time than 30 million
# trigger calls take).
db="$work/results.sqlite"
t0=$(date +%s.%N)
sqlite3 "$db" >/dev/null <<SQL
$(block Sqlite.cpp kSchema)
PRAGMA user_version = 1;
PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;
BEGIN;
$(uut_select "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $attempts - 1) SELECT i FROM n" sqlite)
$(check_select "WITH RECURSIVE s(seq) AS (SELECT 1 UNION ALL SELECT seq + 1 FROM s WHERE seq < 30) SELECT seq FROM s")
COMMIT;
BEGIN;
$(block Sqlite.cpp kSummarySchema)
$(block Store.h kSummaryFill)
PRAGMA user_version = 2;
COMMIT;
PRAGMA journal_mode = WAL;
SQL
printf 'SQLite: %s rows of checks generated and summed in %.0f s, %s MiB, %s rows of summary\n' \
  "$(sqlite3 "$db" 'SELECT count(*) FROM check_result')" "$(echo "$(date +%s.%N) - $t0" | bc)" \
  "$(( $(stat -c %s "$db") / 1048576 ))" "$(sqlite3 "$db" 'SELECT count(*) FROM check_summary')"
cat "$db" >/dev/null
measure "sqlite3: SELECT name, count(*) ... GROUP BY name" \
  sqlite3 "$db" "SELECT name, count(*) FROM check_result GROUP BY name"
measure "sqlite3: SELECT outcome, count(*) ... GROUP BY outcome" \
  sqlite3 "$db" "SELECT outcome, count(*) FROM uut_result GROUP BY outcome"
measure "results (the text summary)" "$cli" results --results "$db" -o "$work/summary.txt"
measure "results --format json" "$cli" results --results "$db" --format json -o "$work/summary.json"
measure "results --since (the last hour only)" "$cli" results --results "$db" --since "$(sqlite3 "$db" "SELECT substr(max(started_at), 1, 13) || ':00Z' FROM uut_result")" -o "$work/hour.txt"

# PostgreSQL: a server of the bench's own on a Unix socket.
"${as_server[@]}" "$pgbin/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --no-locale --no-sync >/dev/null
"${as_server[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/log" -w -t 30 \
  -o "-k $work -c listen_addresses='' -F -c shared_buffers=256MB" start >/dev/null
url="postgresql://postgres@/postgres?host=$work"
psql=("$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -d "$url")
t0=$(date +%s.%N)
# The tables as the store makes them, the foreign key added once the rows are in; then the
# summary and its trigger as schema 2 has them, filled from the rows as the guide's upgrade
# does.
"${psql[@]}" <<SQL
$(block Postgres.cpp kPostgresSchema | sed 's/ REFERENCES uut_result (id)//')
SQL
"${psql[@]}" -c "$(uut_select "SELECT generate_series(0, $attempts - 1) AS i" pg)" >/dev/null
"${psql[@]}" -c "$(check_select "SELECT generate_series(1, 30) AS seq")" >/dev/null
"${psql[@]}" -c "ALTER TABLE check_result ADD FOREIGN KEY (uut_id) REFERENCES uut_result (id)" >/dev/null
"${psql[@]}" >/dev/null <<SQL
BEGIN;
$(block Postgres.cpp kPostgresSummary)
$(block Store.h kSummaryFill)
INSERT INTO schema_version VALUES (2);
COMMIT;
VACUUM ANALYZE;
SQL
printf 'PostgreSQL: %s rows of checks generated and summed in %.0f s, %s rows of summary\n' \
  "$("${psql[@]}" -A -t -c 'SELECT count(*) FROM check_result')" "$(echo "$(date +%s.%N) - $t0" | bc)" \
  "$("${psql[@]}" -A -t -c 'SELECT count(*) FROM check_summary')"
measure "psql: SELECT name, count(*) ... GROUP BY name" \
  "${psql[@]}" -c "SELECT name, count(*) FROM check_result GROUP BY name"
measure "psql: SELECT outcome, count(*) ... GROUP BY outcome" \
  "${psql[@]}" -c "SELECT outcome, count(*) FROM uut_result GROUP BY outcome"
measure "results (the text summary)" "$cli" results --results "$url" -o "$work/pg-summary.txt"
measure "results --format json" "$cli" results --results "$url" --format json -o "$work/pg-summary.json"
if diff <(tail -n +2 "$work/summary.txt") <(tail -n +2 "$work/pg-summary.txt") >/dev/null; then
  echo "the two summaries are the same but for the database's name"
else
  echo "the two summaries differ:" >&2
  diff <(tail -n +2 "$work/summary.txt") <(tail -n +2 "$work/pg-summary.txt") | head >&2
  exit 1
fi
