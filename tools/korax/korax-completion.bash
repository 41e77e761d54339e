# bash completion of the korax command line: its commands, and the options of the command being
# typed, both read from the tool's own --help so that they never fall behind it.
_korax() {
  local current=${COMP_WORDS[COMP_CWORD]} korax=${COMP_WORDS[0]} command="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      -*) ;;
      *) command=$word; break ;;
    esac
  done
  local help
  if [ -z "$command" ]; then
    help=$("$korax" --help 2>/dev/null) || return
    if [[ $current != -* ]]; then
      # The lines after "Subcommands:", each starting with a command's name.
      COMPREPLY=($(compgen -W "$(sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' \
        <<< "$help")" -- "$current"))
      return
    fi
  else
    help=$("$korax" "$command" --help 2>/dev/null) || return
    if [[ $current != -* ]]; then
      # A subcommand's own subcommands (korax hex check), else file names.
      local nested
      nested=$(sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' <<< "$help")
      if [ -n "$nested" ] && [ "$command" = "${COMP_WORDS[COMP_CWORD-1]}" ]; then
        COMPREPLY=($(compgen -W "$nested" -- "$current"))
      else
        COMPREPLY=($(compgen -f -- "$current"))
      fi
      return
    fi
  fi
  # The options named at the start of the lines of the "Options:" section.
  COMPREPLY=($(compgen -W "$(sed -n '/^Options:/,/^$/p' <<< "$help" |
    grep -oE -- '^  (-[a-z],)?--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+')" -- "$current"))
}
complete -o filenames -F _korax korax
