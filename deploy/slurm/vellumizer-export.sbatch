#!/usr/bin/env bash
# Renders every drawing under a shared folder with a Slurm array job: each
# array task runs vellumizer-export on one shard, and the shards together
# cover every drawing exactly once.
#
#   sbatch --array=1-16 deploy/slurm/vellumizer-export.sbatch /shared/drawings /shared/pdf
#
# INPUT and OUTPUT must be the same paths on every node (a shared file
# system). Each task writes its report into the folder it was submitted
# from, as vellumizer-export-JOBID-shard-K-of-N.jsonl; put them together with
#   cat vellumizer-export-JOBID-shard-*.jsonl > run.jsonl
# A task ends with status 1 when some of its drawings failed (its report
# says which and why); submitting the same array again renders only what is
# not up to date.
#SBATCH --job-name=vellumizer-export
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=2G
#SBATCH --time=04:00:00
#SBATCH --output=vellumizer-export-%A-%a.log
set -euo pipefail

input=${1:?usage: sbatch --array=1-N vellumizer-export.sbatch INPUT OUTPUT [OPTIONS...]}
output=${2:?usage: sbatch --array=1-N vellumizer-export.sbatch INPUT OUTPUT [OPTIONS...]}
shift 2
: "${SLURM_ARRAY_TASK_ID:?submit with sbatch --array=1-N}"

# Any array range works: the shard is the task's place in it.
shards=${SLURM_ARRAY_TASK_COUNT}
shard=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))

exec vellumizer-export "$input" -o "$output" \
  --shard "$shard/$shards" \
  -j "${SLURM_CPUS_PER_TASK:-1}" \
  --skip-up-to-date --log \
  --report "${SLURM_SUBMIT_DIR:-.}/vellumizer-export-${SLURM_ARRAY_JOB_ID}-shard-${shard}-of-${shards}.jsonl" \
  "$@"
