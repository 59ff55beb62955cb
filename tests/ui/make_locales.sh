#!/bin/sh
# Makes locales for the tests that run the windows in them:
#   make_locales.sh DIR NAME...      (NAME as in LC_ALL: de_DE.UTF-8)
# Each NAME is compiled with localedef into DIR/NAME, where the C library
# finds it with LOCPATH=DIR; nothing outside DIR is touched, so this needs
# no root. The locale sources come with Debian's package "locales". Without
# them a locale cannot be made: that is said here, and the tests in it say
# that they were skipped. A locale whose sources exist but that cannot be
# compiled is an error.
set -u
dir=$1
shift
mkdir -p "$dir" || exit 1
sources=/usr/share/i18n/locales
status=0
for name in "$@"; do
  if [ -f "$dir/$name/LC_NUMERIC" ]; then
    echo "make_locales: $name is in $dir"
    continue
  fi
  language=${name%%.*}
  charset=${name#*.}
  if ! command -v localedef >/dev/null 2>&1 || [ ! -f "$sources/$language" ]; then
    echo "make_locales: cannot make $name here: no localedef or no $sources/$language" \
         "(Debian package \"locales\"); the tests in $name will be skipped"
    continue
  fi
  # localedef exits with 1 for mere warnings; what counts is the compiled locale.
  localedef -c -i "$language" -f "$charset" "$dir/$name" >"$dir/$name.log" 2>&1
  if [ -f "$dir/$name/LC_NUMERIC" ]; then
    echo "make_locales: made $name in $dir"
  else
    echo "make_locales: localedef could not make $name:" >&2
    cat "$dir/$name.log" >&2
    status=1
  fi
done
exit $status
