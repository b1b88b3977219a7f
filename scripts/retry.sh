# Sourced by the scripts that download (scripts/install-deps.sh, test.sh):
# a download that fails is tried again after a pause, three times, so that a
# passing network hiccup does not fail CI; one that still fails does.
#   retry COMMAND [ARGUMENT...]
retry() {
    local again status=0
    for again in 1 2 3; do
        "$@" && return 0
        status=$?
        echo "${1##*/} failed (exit $status); trying again in $((again * 15)) s ($again of 3)" >&2
        sleep $((again * 15))
    done
    "$@"
}
