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
cleanup() {
  [[ -f $dir/sshd.pid ]] && kill "$(cat "$dir/sshd.pid")" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
ssh-keygen -q -t ed25519 -N '' -C host -f "$dir/host_key"
ssh-keygen -q -t ed25519 -N '' -C user -f "$dir/user_key"
cp "$dir/user_key.pub" "$dir/authorized_keys"
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port1=$(free_port) port2=$(free_port)
mkdir -p "$dir/host1" "$dir/host2" "$dir/installed"
# Each port starts its sessions in its host's folder, with the folder of
# installed programs on the PATH.
{
  printf '%s\n' "Port $port1" "Port $port2" "ListenAddress 127.0.0.1" \
    "HostKey $dir/host_key" "AuthorizedKeysFile $dir/authorized_keys" \
    "PidFile $dir/sshd.pid" "UsePAM no" "StrictModes no" "PasswordAuthentication no" \
    "KbdInteractiveAuthentication no" "PermitRootLogin prohibit-password" "MaxSessions 32"
  for n in 1 2; do
    port=port$n
    printf '%s\n' "Match LocalPort ${!port}" \
      "  ForceCommand PATH=$dir/installed:\$PATH; cd $dir/host$n && eval \"\$SSH_ORIGINAL_COMMAND\""
  done
} >"$dir/sshd_config"
{
  for n in 1 2; do
    port=port$n
    echo "[127.0.0.1]:${!port} $(cut -d' ' -f1,2 "$dir/host_key.pub")" >>"$dir/known_hosts"
    printf '%s\n' "Host host$n" "  Port ${!port}"
  done
  printf '%s\n' "Host *" "  HostName 127.0.0.1" "  User $(id -un)" \
    "  IdentityFile $dir/user_key" "  IdentitiesOnly yes" \
    "  UserKnownHostsFile $dir/known_hosts" "  StrictHostKeyChecking yes" "  BatchMode yes"
} >"$dir/ssh_config"

# sshd as root needs its privilege separation folder, which Debian makes
# at boot.
[[ $(id -u) != 0 ]] || mkdir -p /run/sshd
"$sshd" -f "$dir/sshd_config" -E "$dir/sshd.log" ||
  fail "multi-host: sshd could not start: $(cat "$dir/sshd.log" 2>/dev/null)"
for ((try = 0; ; ++try)); do
  ssh -F "$dir/ssh_config" host1 true 2>/dev/null && ssh -F "$dir/ssh_config" host2 true &&
    break
  ((try < 50)) || fail "multi-host: sshd started but takes no login: $(cat "$dir/sshd.log")"
  sleep 0.1
done
echo "sshd on 127.0.0.1 ports $port1 and $port2"
# parallel takes PARALLEL_SSH for one program (it starts its control
# masters without a shell): a script of its own that names the config.
printf '#!/bin/sh\nexec ssh -F %s "$@"\n' "$dir/ssh_config" >"$dir/ssh"
chmod +x "$dir/ssh"
export PARALLEL_SSH=$dir/ssh
export PARALLEL="-j 2 --joblog $dir/jobs"  # bounded, and where each job ran

# 38 good files, so that jobs of 16 spread over both hosts.
work=$dir/local
mkdir -p "$work"
ln -s "$build" "$work/build"
cd "$work"
make_photos 38

script=$(readme_block "$readme" batch-script)
check() {  # recipe-name
  local recipe status=0 host left
  recipe=$(readme_block "$readme" "$1")
  rm -rf edges "$dir/jobs" edgefilter
  bash -c "$script"$'\n'"$recipe" 2>err.txt || status=$?
  check_run "multi-host: $1" "$status" "$build/edgefilter"
  for host in host1 host2; do
    awk -v h="$host" '$2 == h' "$dir/jobs" | grep -q . || fail "multi-host: $1: no job ran on $host"
    left=$(cd "$dir/$host" && find . -mindepth 1)
    [[ -z $left ]] || fail "multi-host: $1: left on $host:"$'\n'"$left"
  done
  echo "$1: ${#good[@]} outputs back from $(($(wc -l <"$dir/jobs") - 1)) jobs on two hosts," \
    "the two bad inputs named, status $status, nothing left on the hosts"
}

ln -s "$build/edgefilter" "$dir/installed/edgefilter"
check batch-hosts
rm "$dir/installed/edgefilter"
check batch-hosts-static
