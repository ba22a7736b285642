#!/usr/bin/env bash
# Checks the Debian package that `make package` wrote: lintian reports no tag at
# all, informational and pedantic ones included, and none overridden, the
# package holds what it should, each manual page in it formats without a
# single groff warning and has a NAME line that lexgrog (whatis) can read, and
# the qinghe-web service is what its unit promises: hardened, under its own
# user, never enabled or started by the package's scripts, and accepted by
# systemd-analyze verify where that is installed.
# Usage: lintian-check.sh [BUILD_DIR]   (default build/release)
set -euo pipefail

build_dir=${1:-build/release}
shopt -s nullglob
debs=("$build_dir"/qinghe_*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
  echo "expected exactly one qinghe_*.deb in $build_dir, found ${#debs[@]}; run make package first" >&2
  exit 1
fi
deb=${debs[0]}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "lintian $deb"
tags=$(lintian --display-info --pedantic "$deb" 2>/dev/null || true)
[[ -n "$tags" ]] && printf '%s\n' "$tags"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

# lintian's spelling check reads a program's bytes as text, machine code
# included: a compiler that stores "user " with two instructions leaves
# "userA" in .text, a word that is in no string of the program. Such a tag
# is dropped when the word is nowhere in the program's read-only data, where
# every text it writes lives; a misspelt text of the program stays a failure.
spelling='^I: qinghe: spelling-error-in-binary ([^ ]+) [^ ]+ \[(usr/bin/[^]]+)\]$'
real_tags=()
while IFS= read -r tag; do
  [[ -z "$tag" ]] && continue
  if [[ "$tag" =~ $spelling ]]; then
    word=${BASH_REMATCH[1]}
    program="$unpacked/${BASH_REMATCH[2]}"
    rodata=$(mktemp)
    objcopy -O binary --only-section=.rodata "$program" "$rodata"
    if ! grep -qaF -- "$word" "$rodata"; then
      echo "  (only in machine code, in no text of ${BASH_REMATCH[2]}: $word)"
      rm -f "$rodata"
      continue
    fi
    rm -f "$rodata"
  fi
  real_tags+=("$tag")
done <<<"$tags"
if printf '%s\n' "${real_tags[@]}" | grep -qE '^[EWIPX]: '; then
  fail "lintian reports tags"
fi

for path in usr/bin/qinghe usr/bin/qinghe-accounts usr/bin/qinghe-print usr/bin/qinghe-web \
    usr/share/doc/qinghe/copyright usr/share/doc/qinghe/changelog.gz \
    usr/share/man/man1/qinghe.1.gz usr/share/man/man1/qinghe-accounts.1.gz usr/share/man/man1/qinghe-print.1.gz \
    usr/share/man/man1/qinghe-web.1.gz \
    usr/share/man/zh_CN/man1/qinghe.1.gz usr/share/man/zh_CN/man1/qinghe-accounts.1.gz \
    usr/share/man/zh_CN/man1/qinghe-print.1.gz usr/share/man/zh_CN/man1/qinghe-web.1.gz \
    lib/systemd/system/qinghe-web.service etc/default/qinghe-web; do
  [[ -f "$unpacked/$path" ]] || fail "$path is missing from the package"
done

# The service: its settings, one per line as `Key=value`, each checked by
# what it must be.
unit="$unpacked/lib/systemd/system/qinghe-web.service"
control=$(mktemp -d)
trap 'rm -rf "$unpacked" "$control"' EXIT
dpkg-deb -e "$deb" "$control"
if [[ -f "$unit" ]]; then
  for setting in User=qinghe Group=qinghe StateDirectory=qinghe StateDirectoryMode=0700 \
      WorkingDirectory=/var/lib/qinghe EnvironmentFile=-/etc/default/qinghe-web \
      'ExecStart=/usr/bin/qinghe-web --folder /var/lib/qinghe $QINGHE_WEB_OPTIONS' \
      NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes PrivateDevices=yes \
      ProtectKernelTunables=yes ProtectKernelModules=yes ProtectControlGroups=yes \
      'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' RestrictNamespaces=yes LockPersonality=yes \
      MemoryDenyWriteExecute=yes RestrictRealtime=yes SystemCallFilter=@system-service CapabilityBoundingSet= \
      UMask=0077 ReadWritePaths=/var/lib/qinghe Restart=on-failure WantedBy=multi-user.target; do
    grep -qxF -- "$setting" "$unit" || fail "qinghe-web.service lacks the line $setting"
  done
  if command -v systemd-analyze >/dev/null; then
    # Against the unpacked tree, so that ExecStart names the package's own
    # program, with copies of this computer's units beside it for the targets
    # it refers to. Man pages are looked up on this computer, where the
    # package is not installed, so that check is left out.
    cp -rn --no-dereference /lib/systemd/system/. "$unpacked/lib/systemd/system/"
    warnings=$(systemd-analyze verify --man=no --root="$unpacked" /lib/systemd/system/qinghe-web.service 2>&1) ||
      fail "systemd-analyze verify qinghe-web.service: $warnings"
    [[ -z "$warnings" ]] || fail "systemd-analyze verify qinghe-web.service: $warnings"
  else
    echo "systemd-analyze is not installed: the unit is not verified"
  fi
fi
grep -qxF /etc/default/qinghe-web "$control/conffiles" 2>/dev/null ||
  fail "/etc/default/qinghe-web is not a conffile"
grep -q '^QINGHE_WEB_OPTIONS=' "$unpacked/etc/default/qinghe-web" 2>/dev/null ||
  fail "/etc/default/qinghe-web sets no QINGHE_WEB_OPTIONS"
# The package never enables or starts the service (the IT person does, with
# systemctl enable --now): no maintainer script enables, starts or links it.
for script in preinst postinst prerm postrm; do
  [[ -f "$control/$script" ]] || continue
  if grep -vE '^\s*#' "$control/$script" | grep -qE 'enable|systemctl +(start|restart)|deb-systemd-invoke +(start|restart)|\.wants/'; then
    fail "$script enables or starts a service"
  fi
done
grep -q 'adduser --system --group --home /var/lib/qinghe' "$control/postinst" 2>/dev/null ||
  fail "postinst does not make the system user qinghe"

for page in "$unpacked"/usr/share/man/man1/*.1.gz "$unpacked"/usr/share/man/zh_CN/man1/*.1.gz; do
  name=${page#"$unpacked"/}
  warnings=$(zcat "$page" | groff -k -man -Tutf8 -ww -z 2>&1 >/dev/null || echo "groff failed")
  [[ -z "$warnings" ]] || fail "$name: groff: $warnings"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
  [[ -z "$warnings" ]] || fail "$name: man: $warnings"
  program=$(basename "$page" .1.gz)
  whatis=$(lexgrog "$page" 2>&1 || true)
  [[ "$whatis" == *": \"$program - "* ]] || fail "$name: lexgrog finds no NAME line for $program: $whatis"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures problem(s) in $deb" >&2
  exit 1
fi
echo "package check passed: $deb"
