# Shell helpers for the package tests: a PopPass session over bash's
# /dev/tcp, and bounded waits. Source it; it defines functions only.

# poppass_session HOST PORT LINE... : connects, reads the greeting, sends
# each LINE (CR LF added) and reads one reply to each, printing the
# greeting and the replies one a line, without their CR. Each read waits
# at most 10 seconds.
poppass_session() {
  local host=$1 port=$2 reply
  shift 2
  exec {conn}<>"/dev/tcp/$host/$port" || return 1
  IFS= read -r -t 10 reply <&"$conn" && printf '%s\n' "${reply%$'\r'}"
  for line in "$@"; do
    printf '%s\r\n' "$line" >&"$conn"
    IFS= read -r -t 10 reply <&"$conn" && printf '%s\n' "${reply%$'\r'}"
  done
  exec {conn}>&-
}

# wait_for SECONDS COMMAND... : runs COMMAND every 0.1 s until it succeeds,
# for at most SECONDS; answers its last status.
wait_for() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
