#!/usr/bin/env bash
# Waits for the Job to end either way: status 0 when it completed, 1 when it
# failed (a usage error, or a shard that failed on every try), 2 when the
# time is up. A plain `kubectl wait --for=condition=complete` sits out the
# whole time limit on a failed Job.
#
#   deploy/kubernetes/wait-for-job.sh [JOB [TIMEOUT]]    # vellumizer-export, 24h
set -u
job=job/${1:-vellumizer-export}
timeout=${2:-24h}
kubectl wait --for=condition=complete --timeout="$timeout" "$job" >/dev/null 2>&1 &
complete=$!
kubectl wait --for=condition=failed --timeout="$timeout" "$job" >/dev/null 2>&1 &
failed=$!
trap 'kill "$complete" "$failed" 2>/dev/null' EXIT
for _ in 1 2; do
  wait -n -p ended "$complete" "$failed"
  status=$?
  if [ "$status" -eq 0 ] && [ "$ended" = "$complete" ]; then echo "$job complete"; exit 0; fi
  if [ "$status" -eq 0 ] && [ "$ended" = "$failed" ]; then echo "$job failed"; exit 1; fi
done
echo "$job: still running after $timeout" >&2
exit 2
