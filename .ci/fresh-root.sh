#!/usr/bin/env bash
# A new user's first five minutes, on a machine that has only git and sudo:
# in a minimal Debian 12 root made by mmdebstrap, the README's first two
# commands (taken from between its first-commands markers, so the two cannot
# drift) install what is missing, build, pass every test (none skipped but
# for what this host lacks) and filter the example, and do it again on a
# second run. Then the README's package commands (between its
# package-commands markers) make the .deb and find lintian without an error
# or a warning, and the package installs, runs, shows its man page; an
# install into /usr/local beside it, the package made again and the
# README's uninstall lines remove that install and leave the package's
# files intact (dpkg -V); and the package is removed without leaving a file
# behind. Last,
# the README's Windows commands (windows-commands) build edgefilter.exe with
# the MinGW-w64 compiler alone, without wine.
#
# The user answers yes to apt-get's questions, as a person at the keyboard
# would: the root's apt is configured to assume it.
#
# Needs root (mmdebstrap's root mode) and Debian's mirror; the root lives in
# a temporary directory and is deleted afterwards. What is tested is the
# committed HEAD, cloned as a user would clone it.
# Usage: .ci/fresh-root.sh
set -euo pipefail

if [[ ${1-} == --inside ]]; then
  # In the new root, as root. The README's commands run as the user who
  # cloned the repository, who may use sudo, as on a desktop machine.
  chown -R user: /home/user
  # mmdebstrap mounts the root's /dev/pts with uid=5 (not gid=5), so a
  # terminal that the user opens belongs to uid 5 and the user cannot open
  # its other end: a devpts of the usual options over it, for the tests that
  # run the program on a terminal.
  mount -t devpts -o newinstance,noexec,nosuid,gid=5,mode=620,ptmxmode=666 devpts /dev/pts
  trap 'umount /dev/pts' EXIT
  cd /home/user/edgefilter
  step() { printf '\n=== fresh root: %s\n' "$*"; }

  for run in 1 2; do
    step "the README's first commands, run $run, as a user with sudo"
    cat /home/user/first-commands.sh
    runuser -u user -- env HOME=/home/user bash -e /home/user/first-commands.sh 2>&1 |
      tee /home/user/first-commands.log
    [[ $(head -c 2 scene-edges.pgm) == P5 ]] || { echo "FAIL: no edge image"; exit 1; }
    # Every test, none skipped for a tool that the set-up left out: a test
    # skips only for what this host lacks, and says so (tests/support/not_run.h).
    python3 tests/support/check_skips.py --quiet build ||
      { echo "FAIL: the set-up left tests that did not run"; exit 1; }
  done

  step "the README's package commands, as the user"
  cat /home/user/package-commands.sh
  runuser -u user -- env HOME=/home/user bash -e /home/user/package-commands.sh
  # Every tag lintian finds, overridden and informational ones too, for the
  # log: which of them the chosen linking raises.
  lintian --display-info --show-overrides build/edgefilter_*.deb
  snapshot() { find /usr /etc /var/lib/dpkg/info -xdev | sort; }
  snapshot >/root/before.txt
  (cd build && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ./edgefilter_*.deb)
  [[ $(command -v edgefilter) == /usr/bin/edgefilter ]]
  edgefilter --version
  man edgefilter | grep "write the Sobel edge image" ||
    { echo "FAIL: man edgefilter"; exit 1; }
  edgefilter examples/scene.pgm | cmp - scene-edges.pgm
  [[ -f /usr/share/doc/edgefilter/copyright && -f /usr/share/doc/edgefilter/README.md ]]

  step "cmake --install beside the package, the package made again, then the README's uninstall lines"
  find /usr/local | sort >/root/local-before.txt
  cmake --install build --prefix /usr/local
  runuser -u user -- bash -c 'cd build && cpack -G DEB'
  cat /home/user/uninstall.sh
  bash -e /home/user/uninstall.sh
  if find /usr/local -name 'edgefilter*' | grep .; then
    echo "FAIL: the uninstall lines left the files above in /usr/local"
    exit 1
  fi
  if ! verified=$(dpkg -V edgefilter) || [[ -n $verified ]]; then
    echo "FAIL: the uninstall lines changed the package's files: $verified"
    exit 1
  fi
  edgefilter examples/scene.pgm | cmp - scene-edges.pgm
  # The folders that an install makes in any prefix (bin/, share/man/man1/)
  # stay, as the README says; gone here, so that the removal below is
  # compared with the root as it was.
  find /usr/local | sort | comm -13 /root/local-before.txt - | sort -r | xargs -r rmdir
  echo "the uninstall lines removed the install in /usr/local and left the package intact"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -q edgefilter
  snapshot >/root/after.txt
  if ! diff /root/before.txt /root/after.txt; then
    echo "FAIL: apt-get remove left the files above behind"
    exit 1
  fi
  if dpkg-query -W -f='${db:Status-Status}\n' edgefilter 2>/dev/null | grep -vqx not-installed; then
    echo "FAIL: dpkg still knows edgefilter"
    exit 1
  fi
  echo "the package installed, ran and was removed without a trace"

  step "the README's Windows commands, as the user, without wine"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    g++-mingw-w64-x86-64-posix
  if command -v wine >/dev/null; then echo "FAIL: wine is installed"; exit 1; fi
  cat /home/user/windows-commands.sh
  runuser -u user -- env HOME=/home/user bash -e /home/user/windows-commands.sh
  [[ $(head -c 2 build-win/edgefilter.exe) == MZ ]] || { echo "FAIL: no edgefilter.exe"; exit 1; }
  exit 0
fi

cd "$(dirname "$0")/.."
start=$SECONDS
command -v mmdebstrap >/dev/null || {
  echo "fresh-root: needs mmdebstrap (apt-get install --no-install-recommends mmdebstrap)" >&2
  exit 1
}

# The lines of README.md between the markers NAME: begin and NAME: end.
readme_commands() {
  sed -n "/^<!-- $1: begin/,/^<!-- $1: end/{/^<!--/d;/^\`\`\`/d;p}" README.md
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
readme_commands uninstall >"$work/uninstall.sh"
for name in first-commands package-commands windows-commands; do
  readme_commands "$name" >"$work/$name.sh"
  if [[ $(grep -c . "$work/$name.sh") != 2 ]]; then
    echo "fresh-root: README.md has no two commands between its $name markers" >&2
    exit 1
  fi
done
git clone -q --no-hardlinks "$PWD" "$work/edgefilter"
git -C "$work/edgefilter" checkout -q --detach "$(git rev-parse HEAD)"

# The mirror this machine uses (Debian 12's deb822 file), else Debian's own.
mirror=/etc/apt/sources.list.d/debian.sources
[[ -f $mirror ]] || mirror=http://deb.debian.org/debian

# A clean environment, as on a new machine; the build may be told how many
# jobs to run.
environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for name in CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL; do
  [[ -n ${!name-} ]] && environment+=("$name=${!name}")
done

# minbase: essential packages and apt; git and ca-certificates are all a
# user needs to clone, and sudo lets that user install. The root goes
# nowhere (/dev/null): it is used by the customize hooks and then deleted.
# shellcheck disable=SC2016  # "$1", the root, is expanded by mmdebstrap's hook shell
mmdebstrap --mode=root --variant=minbase --include=git,ca-certificates,sudo \
  --customize-hook='chroot "$1" useradd --create-home --shell /bin/bash user' \
  --customize-hook='echo "user ALL=(ALL) NOPASSWD: ALL" >"$1/etc/sudoers.d/user"' \
  --customize-hook='echo "127.0.1.1 $(hostname)" >>"$1/etc/hosts"' \
  --customize-hook='echo "APT::Get::Assume-Yes \"true\";" >"$1/etc/apt/apt.conf.d/90yes"' \
  --customize-hook="copy-in $work/edgefilter $work/first-commands.sh $work/package-commands.sh $work/windows-commands.sh $work/uninstall.sh /home/user" \
  --customize-hook="chroot \"\$1\" env -i ${environment[*]} bash /home/user/edgefilter/.ci/fresh-root.sh --inside" \
  bookworm /dev/null "$mirror"

echo "fresh-root check passed in $((SECONDS - start)) s"
