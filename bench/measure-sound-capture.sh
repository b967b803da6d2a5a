#!/usr/bin/env bash
# CPU seconds per second of captured audio, and the click-to-chunk delay (median and p95), of a
# system-audio capture with two fake applications, once on PulseAudio and once on PipeWire. Builds
# the release preset's measuring program first. Not run by ./test.
#
#   bench/measure-sound-capture.sh [SECONDS]     (default 60, after 5 s of warm-up)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=$PWD
seconds=${1:-60}
cmake --preset release >/dev/null
nice cmake --build --preset release -j 2 --target sound_capture_measure >/dev/null
for bed in pulseaudio pipewire; do
  tests/support/testbeds/with-$bed build/release/bench/sound_capture_measure "$seconds"
  echo
done
