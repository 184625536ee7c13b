# Sourced by the test scripts: `stage NAME` prints how long the stage that just ended took
# (since the last stage, or since this file was sourced) and, where VORLEN_STAGE_LOG names
# a file, adds the line there too: .ci/run prints them all at its end.
stage_start=$SECONDS
stage() {
  local line
  line=$(printf '%-18s %-34s %5d s' "${0##*/}" "$1" $((SECONDS - stage_start)))
  echo "$line" >&2
  if [[ -n ${VORLEN_STAGE_LOG-} ]]; then echo "$line" >>"$VORLEN_STAGE_LOG"; fi
  stage_start=$SECONDS
}
# after_stage <pid> <script> <stage>: waits until the script, running as <pid>, has logged the end
# of that stage of its own in VORLEN_STAGE_LOG; fails if it ended without getting there.
after_stage() {
  local line="^$2 +$3 +[0-9]+ s\$"
  until grep -Eq "$line" "$VORLEN_STAGE_LOG"; do
    kill -0 "$1" 2>/dev/null || grep -Eq "$line" "$VORLEN_STAGE_LOG" || return 1
    sleep 1
  done
}
