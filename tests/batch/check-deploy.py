#!/usr/bin/env python3
"""The cluster examples in deploy/, as a scheduler would take them.

The Kubernetes Job's policy is read from the manifest: each shard has its
own tries, a usage error fails the Job, an evicted pod is not counted, a
crash is tried again, status 1 (every drawing tried) ends the pod well, and
every try writes a report of its own. The pod's shell line and the Slurm
array script are run against a stand-in vellumizer-export (and scontrol)
that ends with each status in turn.

    check-deploy.py SOURCE_DIR
"""
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
JOB = os.path.join(SOURCE, "deploy/kubernetes/vellumizer-export-job.yaml")
SBATCH = os.path.join(SOURCE, "deploy/slurm/vellumizer-export.sbatch")
WAIT = os.path.join(SOURCE, "deploy/kubernetes/wait-for-job.sh")

# A stand-in for the command: records its arguments, ends with $STATUS.
STAND_IN = """#!/bin/sh
printf '%s\\n' "$@" > "$RECORD"
exit "${STATUS:-0}"
"""


def read(path):
    with open(path) as f:
        return f.read()


def write_program(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class KubernetesJob(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(JOB) as f:
            cls.job = yaml.safe_load(f)
        cls.job_body = cls.job["spec"]
        cls.pod = cls.job_body["template"]["spec"]
        cls.container = cls.pod["containers"][0]

    def action_for(self, exit_code=None, condition=None):
        """The first rule of the pod failure policy that matches, as Kubernetes reads them."""
        for rule in self.job_body["podFailurePolicy"]["rules"]:
            on = rule.get("onExitCodes")
            if on is not None and exit_code is not None:
                self.assertEqual(on["containerName"], self.container["name"])
                inside = exit_code in on["values"]
                if inside == (on["operator"] == "In"):
                    return rule["action"]
            for c in rule.get("onPodConditions", []):
                if c["type"] == condition:
                    return rule["action"]
        return "Count"

    def test_each_shard_has_its_own_tries(self):
        self.assertEqual(self.job_body["completionMode"], "Indexed")
        self.assertGreaterEqual(self.job_body["backoffLimitPerIndex"], 1)
        self.assertNotIn("backoffLimit", self.job_body, "one shard's crashes would use up the others' tries")
        self.assertEqual(self.pod["restartPolicy"], "Never", "a pod failure policy needs it")
        env = {e["name"]: e["value"] for e in self.container["env"]}
        self.assertEqual(int(env["SHARDS"]), self.job_body["completions"])

    def test_policy_by_exit_status(self):
        cases = [
            (2, "FailJob", "a usage error happens again on every try"),
            (3, "Count", "drawings not done: tried again"),
            (128 + 9, "Count", "killed (the memory limit): tried again"),
            (128 + 11, "Count", "crashed: tried again"),
            (128 + 15, "Count", "stopped: tried again"),
        ]
        for status, action, why in cases:
            with self.subTest(status=status):
                self.assertEqual(self.action_for(exit_code=status), action, why)
        self.assertEqual(self.action_for(condition="DisruptionTarget"), "Ignore", "an evicted pod costs no try")

    def test_status_1_ends_the_pod_well_and_signals_reach_the_command(self):
        command = self.container["command"]
        self.assertEqual(command[:4], ["tini", "-e", "1", "--"], "tini turns 1 into success and hands on SIGTERM")
        self.assertIn("exec vellumizer-export", self.container["args"][0], "the command is tini's own child")

    def test_the_image_is_the_one_the_containerfile_builds(self):
        with open(os.path.join(SOURCE, "Containerfile")) as f:
            containerfile = f.read()
        image = self.container["image"]
        self.assertNotIn("example.invalid", image)
        tag = image.split("/")[-1]
        self.assertIn("-t " + tag + " -f Containerfile", containerfile)
        self.assertIn("podman build -t " + tag, read(JOB))

    def run_pod(self, index, status, tmp):
        """The pod's shell line as tini would start it, against the stand-in."""
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        write_program(bin_dir, "vellumizer-export", STAND_IN)
        record = os.path.join(tmp, "args")
        line = self.container["args"][0].replace("/data", os.path.join(tmp, "data"))
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], RECORD=record, STATUS=str(status),
                   JOB_COMPLETION_INDEX=str(index), HOSTNAME="vellumizer-export-%d-x7k2p" % index,
                   SHARDS=str(self.job_body["completions"]))
        done = subprocess.run(self.container["command"][4:] + [line], env=env)
        with open(record) as f:
            return done.returncode, f.read().split("\n")

    def test_each_pod_renders_its_shard_and_keeps_its_own_report(self):
        with tempfile.TemporaryDirectory() as tmp:
            code, args = self.run_pod(2, 0, tmp)
            self.assertEqual(code, 0)
            self.assertEqual(args[args.index("--shard") + 1], "3/8")
            self.assertIn("--skip-up-to-date", args, "a new try renders only what is missing")
            report = args[args.index("--report") + 1]
            self.assertTrue(report.endswith("shard-3-of-8-vellumizer-export-2-x7k2p.jsonl"), report)
            self.assertTrue(os.path.isdir(os.path.join(tmp, "data/reports")))


class SlurmArray(unittest.TestCase):
    def run_task(self, status, restart_count, tmp, array=None, inputs=("/shared/drawings",)):
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        write_program(bin_dir, "vellumizer-export", STAND_IN)
        write_program(bin_dir, "scontrol", '#!/bin/sh\necho "$@" >> "$REQUEUED"\n')
        requeued = os.path.join(tmp, "requeued")
        for stale in (requeued, os.path.join(tmp, "args")):
            if os.path.exists(stale):
                os.remove(stale)
        record = os.path.join(tmp, "args")
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], RECORD=record, STATUS=str(status),
                   REQUEUED=requeued, SLURM_ARRAY_JOB_ID="4242", SLURM_RESTART_COUNT=str(restart_count),
                   SLURM_CPUS_PER_TASK="4", SLURM_SUBMIT_DIR=tmp)
        env.update(array or dict(SLURM_ARRAY_TASK_ID="3", SLURM_ARRAY_TASK_MIN="1", SLURM_ARRAY_TASK_MAX="16",
                                 SLURM_ARRAY_TASK_COUNT="16"))
        done = subprocess.run(["bash", SBATCH, *inputs, "/shared/pdf", "--exclude", "old"], env=env,
                              stderr=subprocess.PIPE, text=True)
        args = read(record).split("\n") if os.path.exists(record) else []
        return done.returncode, args, os.path.exists(requeued) and read(requeued).strip(), done.stderr

    def test_a_task_by_the_commands_status(self):
        cases = [
            # status, earlier tries, the task's end, requeued
            (0, 0, 0, False),
            (1, 0, 0, False),   # every drawing tried: done
            (2, 0, 2, False),   # a usage error: again on every try
            (3, 0, 3, True),    # drawings not done: tried again
            (139, 1, 139, True),  # the command crashed
            (143, 0, 143, False),  # stopped by scancel or the time limit
            (3, 2, 3, False),   # the last of three tries
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for status, restarts, ends, requeued in cases:
                with self.subTest(status=status, restarts=restarts):
                    code, args, queued, _ = self.run_task(status, restarts, tmp)
                    self.assertEqual(code, ends)
                    self.assertEqual(queued, "requeue 4242_3" if requeued else False)
                    self.assertEqual(args[args.index("--shard") + 1], "3/16")
                    report = args[args.index("--report") + 1]
                    self.assertEqual(report, os.path.join(tmp, "vellumizer-export-4242-shard-3-of-16-try-%d.jsonl"
                                                          % (restarts + 1)))
                    self.assertIn("--exclude", args, "the user's options are passed on")

    def test_a_task_is_its_shard_whatever_the_array(self):
        resubmitted = dict(SLURM_ARRAY_TASK_ID="7", SLURM_ARRAY_TASK_MIN="3", SLURM_ARRAY_TASK_MAX="7",
                           SLURM_ARRAY_TASK_COUNT="2")
        with tempfile.TemporaryDirectory() as tmp:
            code, args, _, _ = self.run_task(0, 0, tmp, dict(resubmitted, SHARDS="16"))
            self.assertEqual(code, 0)
            self.assertEqual(args[args.index("--shard") + 1], "7/16", "--array=3,7 of 16 shards")
            code, args, _, err = self.run_task(0, 0, tmp, resubmitted)
            self.assertEqual((code, args), (2, []), "not 1-N and no SHARDS: refused, nothing run")
            self.assertIn("SHARDS=N", err)
            code, args, _, err = self.run_task(0, 0, tmp, dict(resubmitted, SHARDS="5"))
            self.assertEqual((code, args), (2, []), "task 7 is no shard of 5")

    def test_a_task_renders_its_share_of_a_frozen_plan(self):
        with tempfile.TemporaryDirectory() as tmp:
            code, args, _, _ = self.run_task(0, 0, tmp, inputs=("--plan", "/shared/plan.jsonl"))
            self.assertEqual(code, 0)
            self.assertEqual(args[args.index("--plan") + 1], "/shared/plan.jsonl")
            self.assertNotIn("/shared/drawings", args)


class WaitForTheJob(unittest.TestCase):
    """The wait the Kubernetes example gives ends on a failed Job too, not at its time limit."""

    def wait(self, ends, tmp):
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        # A stand-in kubectl: the condition named in ENDS is met at once, the other never.
        write_program(bin_dir, "kubectl", '#!/bin/sh\ncase "$*" in *"condition=$ENDS"*) exit 0;; esac\nsleep 30\nexit 1\n')
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], ENDS=ends)
        started = time.monotonic()
        done = subprocess.run(["bash", WAIT, "vellumizer-export", "24h"], env=env, stdout=subprocess.PIPE, text=True,
                              timeout=25)
        return done.returncode, done.stdout.strip(), time.monotonic() - started

    def test_complete_and_failed_both_end_the_wait(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(self.wait("complete", tmp)[:2], (0, "job/vellumizer-export complete"))
            self.assertEqual(self.wait("failed", tmp)[:2], (1, "job/vellumizer-export failed"))


if __name__ == "__main__":
    unittest.main()
