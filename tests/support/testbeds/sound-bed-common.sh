# Shared by with-pulseaudio and with-pipewire (sourced, not run): a private runtime directory and
# HOME, and the sinks and virtual microphone every sound test expects once the server answers.
#
#   speakers, headphones   null sinks, float32 stereo 48 kHz; speakers is the default sink
#   microphone_feed        a null sink that tests play into ...
#   microphone             ... a remap source on its monitor, the default source
#
# A remap source rather than a pipe source: a pipe source has no clock and a writer floods it.

sound_bed_prepare() {
  bed=$(mktemp -d "${TMPDIR:-/tmp}/orvanelle-sound.XXXXXX")
  mkdir -m 700 "$bed/home" "$bed/runtime"
  export HOME="$bed/home" XDG_RUNTIME_DIR="$bed/runtime"
  export XDG_CONFIG_HOME="$bed/home/.config" XDG_STATE_HOME="$bed/home/.local/state" XDG_DATA_HOME="$bed/home/.local/share"
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PULSE_SINK PULSE_SOURCE PIPEWIRE_REMOTE
  mkdir -p "$XDG_RUNTIME_DIR/pulse" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
}

# Waits until `pactl info` answers, at most 10 s.
sound_bed_wait_for_pulse() {
  for ((attempt = 0; attempt < 100; attempt++)); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

sound_bed_add_devices() {
  pactl load-module module-null-sink sink_name=speakers rate=48000 format=float32le channels=2 \
    sink_properties=device.description=Speakers >/dev/null
  pactl load-module module-null-sink sink_name=headphones rate=48000 format=float32le channels=2 \
    sink_properties=device.description=Headphones >/dev/null
  pactl load-module module-null-sink sink_name=microphone_feed rate=48000 format=float32le channels=1 \
    sink_properties=device.description=Microphone-feed >/dev/null
  pactl load-module module-remap-source source_name=microphone master=microphone_feed.monitor \
    channels=1 source_properties=device.description=Microphone >/dev/null
  # Each server learns of the modules above on its own time: wait until all four are listed.
  for ((attempt = 0; attempt < 50; attempt++)); do
    if pactl list short sinks | grep -q headphones && pactl list short sources | grep -qw microphone; then break; fi
    sleep 0.1
  done
  pactl set-default-sink speakers
  pactl set-default-source microphone
}
