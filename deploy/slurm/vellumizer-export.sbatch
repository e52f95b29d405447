#!/usr/bin/env bash
# Renders every drawing under a shared folder with a Slurm array job: each
# array task runs vellumizer-export on one shard, and the shards together
# cover every drawing exactly once, their work dealt out evenly by bytes.
#
#   sbatch --array=1-16 deploy/slurm/vellumizer-export.sbatch /shared/drawings /shared/pdf
#
# An array task's ID is its shard's number, 1 to N. The array 1-N tells N;
# any other (a resubmission of some shards, --array=3,7) needs it said:
#   SHARDS=16 sbatch --array=3,7 deploy/slurm/vellumizer-export.sbatch /shared/drawings /shared/pdf
# Nodes that may see the tree differently (another user, another mount)
# should render from one frozen plan instead of each walking the tree:
#   vellumizer-export plan /shared/drawings -o /shared/plan.jsonl
#   sbatch --array=1-16 deploy/slurm/vellumizer-export.sbatch --plan /shared/plan.jsonl /shared/pdf
#
# INPUT and OUTPUT must be the same paths on every node (a shared file
# system). Each try of a task writes its own report into the folder it was
# submitted from, as vellumizer-export-JOBID-shard-K-of-N-try-T.jsonl, so a
# try never overwrites what an earlier one found. Once the array is done:
#   vellumizer-export summarize --html /shared/pdf/index.html vellumizer-export-JOBID-shard-*.jsonl
#
# How a task ends (vellumizer-export(1), EXIT STATUS):
#   0, 1  done: every drawing was tried (1: some failed, the report names
#         them; trying again would fail the same ones). The task ends with 0.
#   2     a usage error, the same on every try: the task fails at once.
#   129, 130, 143  stopped (scancel, the time limit): the command stopped
#         cleanly, and the task ends so; submitting again goes on where it
#         stopped.
#   3, or the command crashed or was killed (the task's memory limit):
#         the task puts itself back in the queue, up to MAX_TRIES tries in
#         all, and a new try renders only what is not up to date. A node
#         that fails is requeued by Slurm itself (--requeue).
#SBATCH --job-name=vellumizer-export
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=2G
#SBATCH --time=04:00:00
#SBATCH --requeue
#SBATCH --output=vellumizer-export-%A-%a.log
#SBATCH --open-mode=append
set -uo pipefail

usage="usage: sbatch --array=1-N vellumizer-export.sbatch INPUT|--plan PLAN OUTPUT [OPTIONS...]"
drawings=("${1:?$usage}")
if [ "$1" = --plan ]; then
  drawings=(--plan "${2:?$usage}")
  shift
fi
output=${2:?$usage}
shift 2
: "${SLURM_ARRAY_TASK_ID:?submit with sbatch --array=1-N}"
max_tries=${MAX_TRIES:-3}

# The task's ID is its shard; the array 1-N tells how many there are, any
# other must say it (SHARDS), or a resubmitted shard would be dealt another
# share than the first try's.
if [ -n "${SHARDS:-}" ]; then
  shards=$SHARDS
elif [ "${SLURM_ARRAY_TASK_MIN:-1}" = 1 ] && [ "${SLURM_ARRAY_TASK_COUNT:-}" = "${SLURM_ARRAY_TASK_MAX:-}" ]; then
  shards=$SLURM_ARRAY_TASK_MAX
else
  echo "vellumizer-export: the array is not 1-N: give the number of shards, SHARDS=N sbatch --array=..." >&2
  exit 2
fi
shard=$SLURM_ARRAY_TASK_ID
if ! [ "$shard" -ge 1 ] 2>/dev/null || ! [ "$shard" -le "$shards" ] 2>/dev/null; then
  echo "vellumizer-export: array task $shard is no shard of 1-$shards" >&2
  exit 2
fi
try=$((${SLURM_RESTART_COUNT:-0} + 1))

vellumizer-export "${drawings[@]}" -o "$output" \
  --shard "$shard/$shards" \
  -j "${SLURM_CPUS_PER_TASK:-1}" \
  --skip-up-to-date --log \
  --report "${SLURM_SUBMIT_DIR:-.}/vellumizer-export-${SLURM_ARRAY_JOB_ID}-shard-${shard}-of-${shards}-try-${try}.jsonl" \
  "$@" &
# Slurm's SIGTERM (scancel, the time limit) goes on to the command, which
# stops cleanly and lists what it did not do.
command=$!
trap 'kill -TERM "$command" 2>/dev/null' TERM
wait "$command"
status=$?
if [ "$status" -gt 128 ] && kill -0 "$command" 2>/dev/null; then
  wait "$command"  # the trap cut the first wait short
  status=$?
fi

case "$status" in
  0 | 1) exit 0 ;;
  2 | 129 | 130 | 143) exit "$status" ;;
esac
if [ "$try" -lt "$max_tries" ]; then
  echo "vellumizer-export: shard $shard/$shards ended with status $status on try $try of $max_tries; requeued" >&2
  scontrol requeue "${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}"
fi
exit "$status"
