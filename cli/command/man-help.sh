#!/bin/sh
# help2man reads one --help: this gives it the command's and then each subcommand's, so that the
# manual page lists every flag. The subcommands are taken from the command's own help.
command=$1
shift
case ${1:-} in
  --version) exec "$command" --version ;;
esac
"$command" --help
for sub in $("$command" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }'); do
  printf '\n'
  "$command" "$sub" --help | sed '1{/^Usage:/!d}'
done
