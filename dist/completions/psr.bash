# bash completion for psr
_psr() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "pair status list get totp generate read run mcp help" -- "$cur"))
        return
    fi
    case ${words[1]} in
        pair) [[ $cur == -* ]] && COMPREPLY=($(compgen -W "--name" -- "$cur")) ;;
        generate)
            [[ $cur == -* ]] && COMPREPLY=($(compgen -W "--words --length --no-symbols" -- "$cur")) ;;
        get | totp)
            # Item titles from the running app, when psr is paired; titles
            # with spaces are offered quoted.
            if [[ $cword -eq 2 ]]; then
                local IFS=$'\n' titles
                titles=$(psr list 2>/dev/null | sed -E 's/^.{36}  //; s/^(.{28})  .*/\1/; s/ +$//')
                COMPREPLY=($(compgen -W "$titles" -- "$cur"))
                COMPREPLY=("${COMPREPLY[@]// /\\ }")
            elif [[ $cword -eq 3 && ${words[1]} == get ]]; then
                COMPREPLY=($(compgen -W "password username url notes" -- "$cur"))
            fi ;;
        run)
            if [[ $prev == run ]]; then
                COMPREPLY=($(compgen -W "--" -- "$cur"))
            else
                COMPREPLY=($(compgen -c -- "$cur"))
            fi ;;
    esac
}
complete -F _psr psr
