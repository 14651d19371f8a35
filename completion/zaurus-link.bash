# Bash completion for the ZAURUS PC-link tools (MuPut, MuGet, MuErase, MuList, MuQuit)
# and zaurus-sim. The tools take an option's value joined to it (-p/dev/ttyUSB0,
# -flist.txt), so a value is completed inside the option's word.

# The serial ports there are, and the pseudo-terminals the user's running zaurus-sim
# programs serve (the path each one printed).
_zaurus_link_ports() {
  local path comm name fd target
  for path in /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
    [[ -e $path ]] && printf '%s\n' "$path"
  done
  for comm in /proc/[0-9]*/comm; do
    name=
    { read -r name <"$comm"; } 2>/dev/null
    [[ $name == zaurus-sim ]] || continue
    for fd in "${comm%/comm}"/fd/*; do
      target=$(readlink "$fd" 2>/dev/null) || continue
      [[ $target == /dev/pts/[0-9]* ]] && printf '%s\n' "$target"
    done
  done
}

# A word as the shell will read it: bash hands words over as typed, with their quotes
# (the one the user opened and has not closed yet, in the word being completed) and
# the backslashes that escape blanks.
_zaurus_link_unquoted() {
  local word=$1 out= quote= c i
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [[ $c == "$quote" ]]; then
      quote=
    elif [[ -z $quote && ($c == \" || $c == \') ]]; then
      quote=$c
    elif [[ $c == \\ && $quote != \' && ($quote != \" || ${word:i+1:1} == [\"\\\$\`]) ]]; then
      ((i++))
      out+=${word:i:1}
    else
      out+=$c
    fi
  done
  printf '%s' "$out"
}

# The home folder a leading "~" or "~user" of $1 names, as the shell expands it; empty
# when $1 has none or names a user nobody knows.
_zaurus_link_home() {
  local tilde=${1%%/*} home
  [[ ${1:0:1} == "~" && ${tilde:1} =~ ^[A-Za-z0-9._-]*$ ]] || return
  eval "home=$tilde"
  [[ $home != "~"* ]] && printf '%s' "$home"
}

# Files and folders (folders alone where $3 is "d") that begin with $1 as the user
# typed it, each with $2 in front, quoted for the shell as the word was: inside a
# quote the user opened as they are (bash closes the quote), else quoted as the shell
# reads it, a leading "~" or "~user" left as typed. $4: the folder a relative name is
# in (MuPut's -d). Each match is one answer, whatever bytes its name holds: the names
# come from a pattern whose typed part is taken literally and are never split or
# globbed again. A folder ends in "/" and gets no space after it, so that its files
# can follow.
_zaurus_link_files() {
  local prefix=$2 kind=${3:-f} word tilde='' home='' path shown rest
  word=$(_zaurus_link_unquoted "$1")
  if [[ ${1:0:1} != [\"\'] ]]; then
    home=$(_zaurus_link_home "$word")
    [[ -n $home ]] && tilde=${word%%/*} word=$home${word:${#tilde}}
  fi
  local dir=
  [[ -n $4 && ${word:0:1} != / ]] && dir=${4%/}/
  for path in "$dir$word"*; do
    [[ $kind == d && ! -d $path ]] && continue
    rest=${path#"$dir"}
    [[ -n $tilde ]] && rest=${rest:${#home}}
    if [[ ${1:0:1} == [\"\'] ]]; then
      shown=$rest
    elif [[ -n $rest ]]; then
      shown=$(printf '%q' "$rest")
    else
      shown=
    fi
    shown=$tilde$shown
    if [[ -d $path ]]; then
      COMPREPLY+=("$prefix$shown/")
      compopt -o nospace 2>/dev/null
    else
      COMPREPLY+=("$prefix$shown")
    fi
  done
}

# The folder MuPut's names are in: the last -d before the word being completed,
# joined to its value or apart, its "~" expanded; empty for the current folder.
_zaurus_link_put_folder() {
  local i word folder='' home
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == -- ]] && break
    case $word in
      [-/][dD]) ((i + 1 < COMP_CWORD)) && folder=$(_zaurus_link_unquoted "${COMP_WORDS[++i]}") ;;
      [-/][dD]*) folder=$(_zaurus_link_unquoted "${word:2}") ;;
    esac
  done
  local tilde=${folder%%/*}
  home=$(_zaurus_link_home "$folder")
  [[ -n $home ]] && folder=$home${folder:${#tilde}}
  printf '%s' "$folder"
}

# The user's own shell options (nullglob, failglob, nocaseglob, ...) are put aside
# while the answers are found, and back afterwards.
_zaurus_link() {
  local restore
  restore=$(shopt -p)
  shopt -s nullglob
  shopt -u failglob nocaseglob dotglob globstar
  _zaurus_link_answers "$@"
  eval "$restore"
}

_zaurus_link_answers() {
  local tool=${1##*/} cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} i
  COMPREPLY=()
  # After "--" every word is a name.
  local ended=
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && ended=1
  done
  if [[ -z $ended ]]; then
    # -d alone takes its folder from the next word.
    if [[ $prev == [-/][dD] && ($tool == MuGet || $tool == MuPut) ]]; then
      _zaurus_link_files "$cur" "" d
      return
    fi
    case $cur in
      [-/][pP]*)
        local port
        while IFS= read -r port; do
          [[ ${cur:0:2}$port == "$cur"* ]] && COMPREPLY+=("${cur:0:2}$port")
        done < <(_zaurus_link_ports | sort -u)
        return ;;
      [-/][fF]*)
        [[ $tool != MuQuit ]] && _zaurus_link_files "${cur:2}" "${cur:0:2}"
        return ;;
      [-/][sS]*)
        COMPREPLY=($(compgen -W "${cur:0:2}300 ${cur:0:2}600 ${cur:0:2}1200 ${cur:0:2}2400 ${cur:0:2}4800 ${cur:0:2}9600 ${cur:0:2}19200" -- "$cur"))
        return ;;
      [-/][dD]*)
        [[ $tool == MuGet || $tool == MuPut ]] && _zaurus_link_files "${cur:2}" "${cur:0:2}" d
        return ;;
      -*)
        local options
        case $tool in
          MuQuit) options="-s -w -p -y --help --version" ;;
          MuGet) options="-e -s -f -p -y -d -u -n --help --version --" ;;
          MuPut) options="-e -s -f -p -y -d -n --help --version --" ;;
          MuErase) options="-e -s -f -p -y -n --help --version --" ;;
          *) options="-e -s -f -p -y --help --version --" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return ;;
    esac
  fi
  # Names: MuPut sends PC files; the others name files on the handheld.
  [[ $tool == MuPut ]] && _zaurus_link_files "$cur" "" f "$(_zaurus_link_put_folder)"
}

_zaurus_sim() {
  local restore
  restore=$(shopt -p)
  shopt -s nullglob
  shopt -u failglob nocaseglob dotglob globstar
  _zaurus_sim_answers
  eval "$restore"
}

_zaurus_sim_answers() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  case $prev in
    --dir) _zaurus_link_files "$cur" "" d; return ;;
    --link|--trace) _zaurus_link_files "$cur" ""; return ;;
    --time-limit|--block-size|--bps|--burst-ms|--fault) return ;;
  esac
  COMPREPLY=($(compgen -W "--dir --link --time-limit --trace --block-size --bps --burst-ms --fault --help --version" -- "$cur"))
}

complete -F _zaurus_link MuPut MuGet MuErase MuList MuQuit
complete -F _zaurus_sim zaurus-sim
