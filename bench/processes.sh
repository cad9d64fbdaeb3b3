# Sourced by the bench scripts that start processes of their own: a temporary folder ($work)
# and the processes started ($pids, each added as it starts), all ended and the folder removed
# when the script exits, however it exits.
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
