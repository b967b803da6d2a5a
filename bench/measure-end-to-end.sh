#!/usr/bin/env bash
# The real binary end to end against the fake provider service on loopback TLS, beside parec
# recording the same application in the same seconds: start to Listening, click-to-append (and
# minus parec's read of the same click) and delta-to-sink delays (median and p95), CPU seconds per
# second of audio, context switches per second and threads, peak memory of a headless session and
# of the window; one table on PulseAudio and one on PipeWire, each with the keyring bed. Builds with
# the release preset's flags, with the test-support libraries, in build/release-measure. Not run by
# ./test.
#
#   bench/measure-end-to-end.sh [SECONDS]     (default 60, after 3 s of warm-up)
#   bench/measure-end-to-end.sh --short       (10 s, for trying changes)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=$PWD
seconds=60
case "${1:-}" in
  --short) seconds=10 ;;
  "") ;;
  *) seconds=$1 ;;
esac
# g++ 12 at -O3 warns falsely of overlapping copies inside std::string's operator+ (-Wrestrict),
# which -Werror would make fatal.
cmake --preset release -B build/release-measure -DORVANELLE_BUILD_TESTS=ON >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
nice cmake --build build/release-measure -j 2 --target end_to_end_measure orvanelle >"$log" || { cat "$log" >&2; exit 1; }
# A stock system leaves SSL_CERT_FILE unset (some containers set it): with it set, OpenSSL is told
# to read that whole bundle at every start, and the start time shows it.
unset SSL_CERT_FILE
for bed in pulseaudio pipewire; do
  tests/support/testbeds/with-$bed tests/support/testbeds/with-keyring build/release-measure/bench/end_to_end_measure "$seconds"
  echo
done
