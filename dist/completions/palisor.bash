# bash completion for palisor
_palisor() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local commands="init serve list import export share receive report agent-access settings
        trash restore passwd strengthen rename status unlock lock approve deny clients revoke
        code new-code version help"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    case $prev in
        --vault | --out)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --disable)
            COMPREPLY=($(compgen -W "extension agent cli" -- "$cur"))
            return ;;
        --name | --iterations | --port | --auto-lock-seconds | --expires-in | --range-api)
            return ;;
    esac
    local options
    case ${words[1]} in
        init) options="--name --iterations" ;;
        serve) options="--locked --port --disable --auto-lock-seconds" ;;
        import | receive)
            COMPREPLY=($(compgen -f -- "$cur")) ;;
        export) options="--csv --json --out --force" ;;
        share) options="--out --expires-in --force" ;;
        report) options="--online --range-api" ;;
        agent-access) [[ $cword -eq 3 ]] && COMPREPLY=($(compgen -W "on off" -- "$cur")) ;;
        settings)
            [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W "autoLockMinutes clipboardClearSeconds
                travelMode vuvovidoriOnline lockOnSleep" -- "$cur"))
            [[ $cword -eq 3 && $prev =~ ^(travelMode|vuvovidoriOnline|lockOnSleep)$ ]] &&
                COMPREPLY=($(compgen -W "true false" -- "$cur")) ;;
        strengthen) options="--iterations" ;;
        deny) [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W "all" -- "$cur")) ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --vault --password-stdin --help" -- "$cur"))
    fi
}
complete -F _palisor palisor
