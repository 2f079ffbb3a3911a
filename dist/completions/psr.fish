# fish completion for psr
set -l commands pair status list get totp generate read run mcp
complete -c psr -f
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a pair -d 'pair with the app'
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a status -d 'app running / locked?'
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a list -d 'list items (no secrets)'
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a get -d 'print a field (default: password)'
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a totp -d 'current one-time code'
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a generate -d 'generate a password'
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a read -d 'resolve a secret reference'
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a run -d 'run with psr:// values resolved'
complete -c psr -n "not __fish_seen_subcommand_from $commands" -a mcp -d 'MCP server (stdio)'
complete -c psr -n "__fish_seen_subcommand_from pair" -l name -x -d 'client name'
complete -c psr -n "__fish_seen_subcommand_from generate" -l words -x -d 'number of words'
complete -c psr -n "__fish_seen_subcommand_from generate" -l length -x -d 'length'
complete -c psr -n "__fish_seen_subcommand_from generate" -l no-symbols -d 'letters and digits only'
complete -c psr -n "__fish_seen_subcommand_from get totp" -a "(psr list 2>/dev/null | string replace -r '^.{36}  ' '' | string replace -r '^(.{28})  .*' '\$1' | string trim -r)"
complete -c psr -n "__fish_seen_subcommand_from run" -a '(__fish_complete_subcommand --fcs-skip=2)'
