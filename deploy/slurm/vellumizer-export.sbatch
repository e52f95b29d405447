#!/usr/bin/env bash
# Renders every drawing under a shared folder with a Slurm array job: each
# array task runs vellumizer-export on one shard, and the shards together
# cover every drawing exactly once, their work dealt out evenly by bytes.
#
#   sbatch --array=1-16 deploy/slurm/vellumizer-export.sbatch /shared/drawings /shared/pdf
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

input=${1:?usage: sbatch --array=1-N vellumizer-export.sbatch INPUT OUTPUT [OPTIONS...]}
output=${2:?usage: sbatch --array=1-N vellumizer-export.sbatch INPUT OUTPUT [OPTIONS...]}
shift 2
: "${SLURM_ARRAY_TASK_ID:?submit with sbatch --array=1-N}"
max_tries=${MAX_TRIES:-3}

# Any array range works: the shard is the task's place in it.
shards=${SLURM_ARRAY_TASK_COUNT}
shard=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
try=$((${SLURM_RESTART_COUNT:-0} + 1))

vellumizer-export "$input" -o "$output" \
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
