# zsh -f zsh_complete.zsh FOLDER LINE: types LINE and a Tab into an interactive
# zsh (on a pseudo-terminal) that loads the completion functions of FOLDER,
# and prints each match it offers, one a line. compadd is wrapped to print
# what it is given, so no menu or terminal width gets in the way.
zmodload zsh/zpty || exit 3
zpty z zsh -f -i
zpty -w z "unsetopt zle_bracketed_paste 2>/dev/null; PROMPT='READY> '; fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z 'compadd () { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi; typeset -a __hits; builtin compadd -A __hits "$@"; local ret=$?; (( $#__hits )) && print -l -- HIT:${^__hits}; return ret }'
zpty -w z "unsetopt auto_menu auto_list; bindkey '^I' complete-word; print SETUP-DONE"
# Read until the next prompt: the line editor reads keys now (typed earlier,
# the Tab would be taken by the terminal's line mode).
zpty -r z out "*"$'\n'"SETUP-DONE*READY> *" || exit 4
# The Tab, then Ctrl-U (the line is dropped) and a marker: completion is done
# before the shell reads what follows it.
zpty -w -n z "$2"$'\t\x15print HITS-DONE\n'
zpty -r z out "*"$'\n'"HITS-DONE*" || exit 4
for line in ${(f)out}; do
  [[ $line == *HIT:* ]] && print -r -- "${${line##*HIT:}%%$'\r'*}"
done
zpty -d z
