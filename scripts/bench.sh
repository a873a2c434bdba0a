#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of the test suite).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build/bench/bench_link
build/bench/bench_patients
build/bench/bench_dictation
build/bench/bench_stats
build/bench/bench_exams
build/bench/bench_schedule
build/bench/bench_server
build/bench/bench_audit
build/bench/bench_reports
build/bench/bench_tls
# zelserver on PostgreSQL against SQLite, on a throw-away cluster of its own.
root=$PWD
trap 'bash "$root/scripts/pg-test-server.sh" stop' EXIT
eval "$(bash scripts/pg-test-server.sh start)"
build/bench/bench_postgres
