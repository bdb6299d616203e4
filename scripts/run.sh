#!/usr/bin/env bash
# Sets up what is missing, builds the programs and starts the window program.
# When no box is attached it starts it against the virtual box and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZEMBO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release}
# The programs only: the tests would take most of a first build.
cmake --build "$build" --parallel "$(nproc)" --target zembo zembo-cli zembo-sim

# The box's FTDI chip, by the USB descriptions the program looks for.
usb_box_present() {
  local dev product
  for dev in /sys/bus/usb/devices/*; do
    [ -r "$dev/idVendor" ] && [ -r "$dev/product" ] || continue
    [ "$(cat "$dev/idVendor")" = "0403" ] || continue
    product=$(cat "$dev/product")
    case "$product" in
      "ZEMBO" | "USB <-> Serial Converter" | "USB <-> Serial Cable" | "QXT Zembo") return 0 ;;
    esac
  done
  return 1
}

# The device behind the settings' port: line 1 of DefaultW.dat names the
# port number, ComPorts.txt (or its defaults) the device.
settings_port_present() {
  local dir="$build/bin" port=1 device
  if [ ! -w "$dir" ]; then
    dir="${XDG_CONFIG_HOME:-$HOME/.config}/zembo"
  fi
  if [ -r "$dir/DefaultW.dat" ]; then
    port=$(head -n 1 "$dir/DefaultW.dat" | tr -dc '0-9')
    port=${port:-1}
  fi
  device=""
  if [ -r "$dir/ComPorts.txt" ]; then
    device=$(grep -i "^COM${port}=" "$dir/ComPorts.txt" | head -n 1 | cut -d= -f2- | tr -d '\r')
  fi
  if [ -z "$device" ]; then
    local defaults=(/dev/ttyUSB0 /dev/ttyUSB1 /dev/ttyUSB2 /dev/ttyUSB3 /dev/ttyACM0
                    /dev/ttyACM1 /dev/ttyS0 /dev/ttyS1 /dev/ttyS2 /dev/ttyS3)
    if [ "$port" -ge 1 ] && [ "$port" -le 10 ]; then
      device=${defaults[$((port - 1))]}
    fi
  fi
  # The on-board serial ports exist on nearly every PC; only a USB or
  # mapped device counts as a box being there.
  case "$device" in
    /dev/ttyS[0-9]*) return 1 ;;
  esac
  [ -n "$device" ] && [ -e "$device" ]
}

args=("$@")
if ! usb_box_present && ! settings_port_present; then
  echo "run.sh: no ZEMBO box found (no FTDI device of the box, no device behind the" \
       "settings' port); starting zembo against the virtual box with every menu" \
       "(--virtual-box --extended)."
  # Someone trying the program wants to see all it does, programming and
  # patcher included, without first placing kq.txt in the current directory.
  args=(--virtual-box --extended "${args[@]}")
fi
exec "$build/bin/zembo" "${args[@]}"
