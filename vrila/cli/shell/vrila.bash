# bash completion for vrila
_vrila_complete()
{
    local cur prev command
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD-1]}"
    command="${COMP_WORDS[1]}"
    COMPREPLY=()

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "add list tags done undone delete quick sync --help --version" -- "$cur"))
        return 0
    fi
    case "$prev" in
        --due)
            COMPREPLY=($(compgen -W "hour 4hours today tomorrow unplanned mon tue wed thu fri sat sun" -- "$cur"))
            return 0 ;;
        --tag)
            # The tags' names, one a line; a blank inside a name is escaped as it is typed.
            local name
            while IFS= read -r name; do
                [ -n "$name" ] && COMPREPLY+=("${name// /\\ }")
            done < <(IFS=$'\n'; compgen -W "$("${COMP_WORDS[0]}" tags 2>/dev/null)" -- "$cur")
            return 0 ;;
        --note|--new-tag|--repeat|--account|--user)
            return 0 ;;
    esac
    case "$command" in
        add)
            [[ "$cur" == -* ]] && COMPREPLY=($(compgen -W "--note --due --tag --new-tag --create --repeat --after-done --help" -- "$cur")) ;;
        list)
            COMPREPLY=($(compgen -W "--all --tag --json --help" -- "$cur")) ;;
        sync)
            COMPREPLY=($(compgen -W "--account --user --help" -- "$cur")) ;;
        done|undone|delete)
            if [[ "$cur" == -* ]]; then
                COMPREPLY=($(compgen -W "--help" -- "$cur"))
            elif [ "$COMP_CWORD" -eq 2 ]; then
                # The ids' starts as the list shows them; every task's for undone and delete.
                local all=""
                [ "$command" != done ] && all="--all"
                COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" list $all 2>/dev/null | awk '{print $1}')" -- "$cur"))
            fi ;;
    esac
    return 0
}
complete -F _vrila_complete vrila
