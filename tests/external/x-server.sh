# Sourced by the external-program checks: starts an X server on the dummy video driver (unlike
# Xvfb it has the VidMode extension, which Khronos' sample program needs to open its window),
# exports DISPLAY and stops the server when the script exits. Returns 1 when Xorg or the dummy
# driver is missing.
qm_start_x() {
  command -v Xorg >/dev/null && [[ -f /usr/lib/xorg/modules/drivers/dummy_drv.so ]] || return 1
  local here n
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  for n in $(seq 170 220); do [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] || break; done
  Xorg ":$n" -noreset -nolisten tcp -config "$here/xorg-dummy.conf" -logfile "${TMPDIR:-/tmp}/qm-xorg-$n.log" \
    >/dev/null 2>&1 &
  qm_x_pid=$!
  trap 'kill "$qm_x_pid" 2>/dev/null' EXIT
  for _ in $(seq 100); do [[ -e "/tmp/.X11-unix/X$n" ]] && break; sleep 0.1; done
  [[ -e "/tmp/.X11-unix/X$n" ]] || return 1
  export DISPLAY=":$n"
}
