#!/usr/bin/env bash
# The README's recipes over several hosts, as they stand, against two ssh
# logins to this machine: an sshd started here on two loopback ports, with a
# host key and a user key made for the run, each port a host of its own
# (its own folder, where its sessions start). Both recipes run over a folder
# of good files, a truncated one and one too small, with names with spaces
# and a leading '-', at most two jobs at a time: the good outputs come back
# equal to single runs, nothing comes back for the bad ones, both are named,
# the status fails, both hosts took jobs, and nothing is left on either.
# The first recipe finds edgefilter installed on the hosts; the second
# finds none there and sends the static program along.
# Needs sshd, ssh, ssh-keygen, rsync and GNU parallel (Debian:
# openssh-server openssh-client rsync parallel); fails, saying why, where
# sshd cannot start.
# Usage: multi_host_test.sh README BUILD_DIR
set -eu -o pipefail
readme=$(realpath "$1") build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/docs/batch_common.sh
source "$here/batch_common.sh"

sshd=$(command -v sshd || echo /usr/sbin/sshd)
for tool in "$sshd" ssh ssh-keygen rsync parallel; do
  command -v "$tool" >/dev/null ||
    fail "multi-host: needs $tool (Debian: openssh-server openssh-client rsync parallel)"
done
file "$build/edgefilter" | grep -q "static-pie linked" ||
  fail "multi-host: $build/edgefilter is not linked static-pie, so it cannot be sent along"

dir=$(mktemp -d)
# tree PID: PID and its descendants, for a host's sshd and its sessions.
tree() {
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1"); do tree "$child"; done
}
cleanup() {
  local n
  for n in 1 2; do
    [[ -f $dir/sshd$n.pid ]] && kill $(tree "$(cat "$dir/sshd$n.pid")") 2>/dev/null
  done
  rm -rf "$dir"
}
trap cleanup EXIT
ssh-keygen -q -t ed25519 -N '' -C host -f "$dir/host_key"
ssh-keygen -q -t ed25519 -N '' -C user -f "$dir/user_key"
cp "$dir/user_key.pub" "$dir/authorized_keys"
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Three ports: an sshd each for host1 and host2, and one nothing listens on.
port1=$(free_port) port2=$(free_port) port3=$(free_port)
mkdir -p "$dir/host1" "$dir/host2"
# Each host's sessions start in its folder, which is their HOME, with the
# system's PATH, as an ssh command's is. At the session that receives the
# input numbered by the file die_at (one rsync per input), host2 dies: its
# sshd and every session are killed.
cat >"$dir/session" <<SESSION
#!/bin/bash
HOME=$dir/host\$1
cd "\$HOME" || exit 1
if [[ \$1 == 2 && -f $dir/die_at && \$SSH_ORIGINAL_COMMAND == "rsync --server "* &&
      \$SSH_ORIGINAL_COMMAND != *--sender* ]]; then
  echo >>"$dir/host2-sent"
  if (( \$(wc -l <"$dir/host2-sent") >= \$(cat "$dir/die_at") )); then
    $(declare -f tree)
    kill -9 \$(tree "\$(cat "$dir/sshd2.pid")")
  fi
fi
eval "\$SSH_ORIGINAL_COMMAND"
SESSION
chmod +x "$dir/session"
# SHLVL=1 in each session: bash, the login shell that runs ForceCommand,
# reads ~/.bashrc for an ssh command only below level 2, and the hosts are
# this machine, whose own ~/.bashrc (pyenv here) cost 0.15 to 0.36 s a
# session and is no part of the recipe, which sets its PATH itself.
for n in 1 2; do
  port=port$n
  printf '%s\n' "Port ${!port}" "ListenAddress 127.0.0.1" \
    "HostKey $dir/host_key" "AuthorizedKeysFile $dir/authorized_keys" \
    "PidFile $dir/sshd$n.pid" "UsePAM no" "StrictModes no" "PasswordAuthentication no" \
    "KbdInteractiveAuthentication no" "PermitRootLogin prohibit-password" "MaxSessions 32" \
    "SetEnv SHLVL=1" "ForceCommand $dir/session $n" >"$dir/sshd$n.config"
done
echo "[127.0.0.1]:* $(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/known_hosts"
# hosts PORT1 PORT2: host1 and host2 are these ports.
hosts() {
  printf '%s\n' "Host host1" "  Port $1" "Host host2" "  Port $2" "Host *" "  HostName 127.0.0.1" \
    "  User $(id -un)" "  IdentityFile $dir/user_key" "  IdentitiesOnly yes" \
    "  UserKnownHostsFile $dir/known_hosts" "  StrictHostKeyChecking yes" "  BatchMode yes" \
    "  ConnectTimeout 5" >"$dir/ssh_config"
}
hosts "$port1" "$port2"

# sshd as root needs its privilege separation folder, which Debian makes
# at boot.
[[ $(id -u) != 0 ]] || mkdir -p /run/sshd
start_sshd() {  # N: host N's sshd, taking logins
  rm -f "$dir/sshd$1.pid"
  "$sshd" -f "$dir/sshd$1.config" -E "$dir/sshd$1.log" ||
    fail "multi-host: sshd could not start: $(cat "$dir/sshd$1.log" 2>/dev/null)"
  for ((try = 0; ; ++try)); do
    ssh -F "$dir/ssh_config" "host$1" true 2>/dev/null && [[ -s $dir/sshd$1.pid ]] && break
    ((try < 50)) || fail "multi-host: sshd started but takes no login: $(cat "$dir/sshd$1.log")"
    sleep 0.1
  done
}
start_sshd 1
start_sshd 2
echo "sshd on 127.0.0.1 ports $port1 and $port2; nothing on port $port3"
# parallel takes PARALLEL_SSH for one program (it starts its control
# masters without a shell): a script of its own that names the config.
printf '#!/bin/sh\nexec ssh -F %s "$@"\n' "$dir/ssh_config" >"$dir/ssh"
chmod +x "$dir/ssh"
export PARALLEL_SSH=$dir/ssh
export PARALLEL="-j 2 --joblog $dir/jobs"  # bounded, and where each job ran

# 40 good files and 3 bad ones: three jobs of 16, so that both hosts take
# jobs.
work=$dir/local
mkdir -p "$work"
ln -s "$build" "$work/build"
cd "$work"
make_photos 40

script=$(readme_block "$readme" batch-script)
run() {  # recipe-name: runs it, its status in status, its messages in err.txt
  local recipe
  recipe=$(readme_block "$readme" "$1")
  rm -f "$dir/jobs" edgefilter
  status=0 took=$SECONDS
  bash -c "$script"$'\n'"$recipe" 2>err.txt || status=$?
  took=$((SECONDS - took))
  echo "$1: $took s" >&2
}
ran_on() {  # host: the jobs of the last run that host ran to their end
  awk -v h="$1" '$2 == h && $7 == 0' "$dir/jobs" | wc -l
}
nothing_left() {  # what: nothing but the per-user install on either host
  local host left
  for host in host1 host2; do
    left=$(cd "$dir/$host" && find . -mindepth 1 ! -path './.local' ! -path './.local/*')
    [[ -z $left ]] || fail "multi-host: $1: left on $host:"$'\n'"$left"
  done
}

# Hosts with the program in ~/.local/bin, both up.
mkdir -p "$dir/host1/.local/bin" "$dir/host2/.local/bin"
ln -s "$build/edgefilter" "$dir/host1/.local/bin/edgefilter"
ln -s "$build/edgefilter" "$dir/host2/.local/bin/edgefilter"
rm -rf edges
run batch-hosts
check_run "multi-host: batch-hosts" "$status" "$build/edgefilter"
(($(ran_on host1) > 0 && $(ran_on host2) > 0)) || fail "multi-host: batch-hosts: not both hosts took jobs"
nothing_left batch-hosts
echo "batch-hosts: ${#good[@]} outputs back from $(ran_on host1) + $(ran_on host2) jobs on two" \
  "hosts with the program in ~/.local/bin, the ${#bad[@]} bad inputs named, status $status," \
  "nothing left on the hosts"

# host2 a port nothing listens on, from the start.
hosts "$port1" "$port3"
rm -rf edges
run batch-hosts
check_run "multi-host: batch-hosts, host2 unreachable" "$status" "$build/edgefilter"
echo "batch-hosts, host2 unreachable: ${#good[@]} outputs back from $(ran_on host1) jobs on host1," \
  "the ${#bad[@]} bad inputs named, status $status"

# host2 dies (its sshd and every session killed) while the inputs of its
# first job are sent, one job at a time on each host: host1 runs the first.
hosts "$port1" "$port2"
echo 5 >"$dir/die_at"
rm -rf edges
PARALLEL="-j 1 --joblog $dir/jobs" run batch-hosts
[[ ! -s $dir/sshd2.pid ]] || ! kill -0 "$(cat "$dir/sshd2.pid")" 2>/dev/null ||
  fail "multi-host: host2 did not die"
missing=()
for name in "${good[@]}"; do
  [[ -f edges/$name ]] && cmp -s edges/"$name" <("$build/edgefilter" -- "photos/$name") && continue
  [[ ! -e edges/$name ]] || fail "multi-host: host2 died: edges/$name is not its edge image"
  missing+=("$name")
  grep -qxF "no output: photos/$name" err.txt ||
    fail "multi-host: host2 died: photos/$name neither came back nor was named: $(cat err.txt)"
done
((status != 0)) || fail "multi-host: host2 died: status 0"
echo "batch-hosts, host2 died in its first job: $((${#good[@]} - ${#missing[@]})) of" \
  "${#good[@]} outputs back, ${#missing[@]} named (no output:), status $status;" \
  "jobs on host1 $(ran_on host1), on host2 $(ran_on host2); retried: $(awk '$7 != 0' "$dir/jobs" | wc -l) failed tries"
rm "$dir/die_at"
run batch-hosts
check_run "multi-host: batch-hosts, run again with host2 down" "$status" "$build/edgefilter"
echo "batch-hosts, run again: the batch finished on host1, status $status"
rm -rf "$dir/host2"/.edgefilter-batch  # what the killed sessions left there
start_sshd 2

# Hosts without the program: the static one sent along.
rm -r "$dir/host1/.local" "$dir/host2/.local"
rm -rf edges
run batch-hosts-static
check_run "multi-host: batch-hosts-static" "$status" "$build/edgefilter"
(($(ran_on host1) > 0 && $(ran_on host2) > 0)) ||
  fail "multi-host: batch-hosts-static: not both hosts took jobs"
nothing_left batch-hosts-static
echo "batch-hosts-static: ${#good[@]} outputs back from $(ran_on host1) + $(ran_on host2) jobs" \
  "on two hosts, the ${#bad[@]} bad inputs named, status $status, nothing left on the hosts"
