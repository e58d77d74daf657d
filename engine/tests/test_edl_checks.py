"""The engine checks a cut exactly as the application does before it writes one."""

import copy
import json
import unittest

from helpers import edl


def base():
    return {
        "version": 1,
        "source": {"path": "/v/clip.mov", "fps": 30, "duration_s": 6.0, "sample_rate": 48000},
        "transcript_ref": "transcript.clean.json",
        "policy": "standard",
        "segments": [
            {"keep": True, "start_s": 0, "end_s": 2, "word_idx_range": [0, 4], "reason": "content",
             "snapped_to_silence": False},
            {"keep": False, "start_s": 2, "end_s": 3.5, "reason": "silence", "snapped_to_silence": True},
            {"keep": True, "start_s": 3.5, "end_s": 6, "word_idx_range": [5, 9], "reason": "content",
             "snapped_to_silence": False},
        ],
        "render": {"reencode": True},
        "audit": {"proposed_by": "x"},
    }


def pause(**changes):
    entry = {"start_s": 2.0, "end_s": 3.5, "freeze_ratio": 0.5, "motion_score": 0.1, "class": "dead-air",
             "decision": "cut", "decided_by": "mechanical"}
    entry.update(changes)
    return {"pauses": [entry]}


def insert(**changes):
    entry = {"asset_ref": "a.mp4", "start_s": 1.0, "end_s": 2.0, "cue": {"text": "hi"}}
    entry.update(changes)
    return {"inserts": [entry]}


def with_(path, value):
    """A copy of the base document with one value replaced (a path of keys and indexes)."""
    def change(document):
        target = document
        for key in path[:-1]:
            target = target[key]
        if value is _DELETE:
            del target[path[-1]]
        else:
            target[path[-1]] = value
        return document
    return change


_DELETE = object()
DECIDED_BY = "decided_by must be 'mechanical', 'claude-terminal', 'app', or 'mlx:<model>', got "

# (name, change of the base document, the reason it is refused with, or None when it passes)
CASES = [
    ("the base document", lambda d: d, None),
    ("version 0", with_(["version"], 0), "unsupported EDL version 0; this build supports version 1"),
    ("version 2", with_(["version"], 2), "unsupported EDL version 2; this build supports version 1"),
    ("stream copy", with_(["render", "reencode"], False),
     "render.reencode must be true (Hard Rule 3: never stream-copy for word cuts)"),
    ("an empty force-cut span", with_(["audit", "force_cut_spans"], [{"start": 3.0, "end": 3.0}]),
     "CutSpan must satisfy finite 0 <= start < end"),
    ("a backwards force-cut span", with_(["audit", "force_cut_spans"], [{"start": 4.0, "end": 2.0}]),
     "CutSpan must satisfy finite 0 <= start < end"),
    ("a redact span before zero", with_(["audit", "redact_spans"], [{"start": -0.5, "end": 1.0}]),
     "CutSpan must satisfy finite 0 <= start < end"),
    ("an unsnapped cut", with_(["segments", 1, "snapped_to_silence"], False),
     "segments[1] is a cut (keep=false) adjacent to kept content but snapped_to_silence is false (Hard Rule 2)"),
    ("an unsnapped leading cut", with_(["segments"], [
        {"keep": False, "start_s": 0, "end_s": 2, "reason": "filler", "snapped_to_silence": False},
        {"keep": True, "start_s": 2, "end_s": 6, "word_idx_range": [5, 9], "reason": "content",
         "snapped_to_silence": False}]),
     "segments[0] is a cut (keep=false) adjacent to kept content but snapped_to_silence is false (Hard Rule 2)"),
    ("two kept neighbours unsnapped", lambda d: with_(["segments"], [
        {"keep": True, "start_s": 0, "end_s": 2.0, "word_idx_range": [0, 4], "reason": "content",
         "snapped_to_silence": False},
        {"keep": True, "start_s": 2.0000005, "end_s": 4, "word_idx_range": [5, 9], "reason": "content",
         "snapped_to_silence": False}])(d), None),
    ("a gap between segments", lambda d: with_(["segments"], [
        {"keep": True, "start_s": 0, "end_s": 2.0, "word_idx_range": [0, 4], "reason": "content",
         "snapped_to_silence": False},
        {"keep": True, "start_s": 2.00001, "end_s": 4, "word_idx_range": [5, 9], "reason": "content",
         "snapped_to_silence": False}])(d),
     "segments[0] and segments[1] are not contiguous: segments[0].end_s=2.0 != segments[1].start_s=2.00001 "
     "(no gaps or overlaps allowed)"),
    ("word ranges that touch", with_(["segments", 2, "word_idx_range"], [4, 9]),
     "segments[0].word_idx_range overlaps or is not ascending into segments[2]: [0, 4] -> [4, 9] "
     "(require segments[0].end < segments[2].start)"),
    ("a one-element range", with_(["segments", 0, "word_idx_range"], [3]),
     "segments[0].word_idx_range must be a 2-element range, got [3]"),
    ("a backwards range", with_(["segments", 0, "word_idx_range"], [5, 2]),
     "segments[0].word_idx_range must satisfy 0 <= start <= end, got (5, 2)"),
    ("a negative range", with_(["segments", 0, "word_idx_range"], [-1, 2]),
     "segments[0].word_idx_range must satisfy 0 <= start <= end, got (-1, 2)"),
    ("a kept segment without words", with_(["segments", 0, "word_idx_range"], None),
     "segments[0] is kept (keep=true) but word_idx_range is null; only keep=false silence cuts may omit "
     "word_idx_range"),
    ("a kept segment touching a redaction", lambda d: with_(["audit", "redact_spans"], [{"start": 6, "end": 8}])(
        with_(["segments", 2, "end_s"], 6)(d)), None),
    ("a kept segment over a redaction", lambda d: with_(["audit", "redact_spans"], [{"start": 6, "end": 8}])(
        with_(["segments", 2, "end_s"], 6.5)(d)),
     "segments[2] keep=true overlaps a protected force_cut/redact span"),
    ("a segment ending where it starts", with_(["segments", 2, "end_s"], 3.5),
     "segments[2] must have start_s < end_s, got start_s=3.5, end_s=3.5"),
    ("a frozen ratio above one", with_(["pause_analysis"], pause(freeze_ratio=1.2)),
     "pause_analysis.pauses[0].freeze_ratio must be in [0, 1], got 1.2"),
    ("a motion score below zero", with_(["pause_analysis"], pause(motion_score=-0.1)),
     "pause_analysis.pauses[0].motion_score must be in [0, 1], got -0.1"),
    ("a pause decided by App", with_(["pause_analysis"], pause(decided_by="App")), DECIDED_BY + "'App'"),
    ("a pause decided by a model", with_(["pause_analysis"], pause(decided_by="mlx: vision")), None),
    ("mlx without a model", with_(["pause_analysis"], pause(decided_by="mlx:")), DECIDED_BY + "'mlx:'"),
    ("a model name with a line break", with_(["pause_analysis"], pause(decided_by="mlx:a\nb")),
     DECIDED_BY + "'mlx:a\nb'"),
    ("a none zone with a track", with_(["music_plan"], {"zones": [
        {"start_s": 0, "end_s": 1, "mood": "none", "track_ref": "bed.mp3"}]}),
     "music_plan.zones[0] has mood=none (deliberate silence zone) but carries a track_ref 'bed.mp3'; "
     "none-zones must have track_ref=null"),
    ("a none zone without a track", with_(["music_plan"], {"zones": [
        {"start_s": 0, "end_s": 1, "mood": "none", "track_ref": None}]}), None),
    ("an anomaly over-confident", with_(["anomaly_analysis"], {"entries": [
        {"start_s": 1, "end_s": 2, "confidence": 1.5, "class": "door-slam", "source": "s",
         "overlaps_speech": False, "decision": "cut", "decided_by": "app"}]}),
     "anomaly_analysis.entries[0].confidence must be in [0, 1], got 1.5"),
    ("a b-roll insert of scale zero", with_(["broll"], insert(scale=0)),
     "broll.inserts[0].scale must be in (0, 1], got 0.0"),
    ("a b-roll insert of full scale, invisible", with_(["broll"], insert(scale=1, opacity=0)), None),
    ("a b-roll cue range backwards", with_(["broll"], insert(cue={"text": "hi", "word_idx_range": [7, 3]})),
     "broll.inserts[0].cue.word_idx_range must satisfy 0 <= start <= end, got (7, 3)"),
]

# Documents the application's decoder refuses before any check runs.
UNDECODABLE = [
    ("no transcript reference", with_(["transcript_ref"], _DELETE)),
    ("a policy in capitals", with_(["policy"], "Standard")),
    ("a reason outside the list", with_(["segments", 1, "reason"], "breath")),
    ("a sample rate as text", with_(["source", "sample_rate"], "48000")),
    ("a fractional sample rate", with_(["source", "sample_rate"], 48000.5)),
    ("a segment without the snap flag", with_(["segments", 1, "snapped_to_silence"], _DELETE)),
    ("a content risk without a preview", with_(["segments", 1, "content_risk"], {"word_count": 2})),
    ("a pause without a motion score", with_(["pause_analysis"], {"pauses": [
        {"start_s": 2.0, "end_s": 3.5, "freeze_ratio": 0.5, "class": "dead-air", "decision": "cut",
         "decided_by": "mechanical"}]})),
    ("an anomaly overlap given as text", with_(["anomaly_analysis"], {"entries": [
        {"start_s": 1, "end_s": 2, "confidence": 0.5, "class": "door-slam", "source": "s",
         "overlaps_speech": "true", "decision": "cut", "decided_by": "app"}]})),
    ("a preservation check without its policy", with_(["audit", "preservation_verify"], {
        "ok": True, "global_drop_pct": 1.0, "checked_at": "now"})),
    ("a boolean where a number belongs", with_(["segments", 0, "start_s"], True)),
    ("a mood in capitals", with_(["music_plan"], {"zones": [{"start_s": 0, "end_s": 1, "mood": "Calm"}]})),
]


class EdlChecksTest(unittest.TestCase):
    def test_checks_accept_and_refuse_with_the_applications_reasons(self):
        for name, change, reason in CASES:
            with self.subTest(name):
                document = change(copy.deepcopy(base()))
                if reason is None:
                    edl.validate(document)
                else:
                    with self.assertRaises(edl.EdlValidationError) as caught:
                        edl.validate(document)
                    self.assertEqual(caught.exception.reason, reason)

    def test_undecodable_documents_fail_with_the_decoding_prefix(self):
        for name, change in UNDECODABLE:
            with self.subTest(name):
                with self.assertRaises(edl.EdlValidationError) as caught:
                    edl.validate(change(copy.deepcopy(base())))
                self.assertTrue(caught.exception.reason.startswith("EDL schema validation failed: "),
                                caught.exception.reason)

    def test_optional_sections_given_as_null_are_absent(self):
        document = base()
        document.update({"pause_analysis": None, "music_plan": None, "anomaly_analysis": None, "broll": None})
        edl.validate(document)

    def test_json_that_python_alone_would_accept_is_refused(self):
        text = json.dumps(base()).replace('"fps": 30', '"fps": NaN')
        with self.assertRaises(edl.EdlValidationError):
            edl.validate_bytes(text.encode())

    def test_contract_versions(self):
        for text, parsed in (("1.6", (1, 6)), ("1.10", (1, 10)), ("2.0.1", (2, 0)), ("1", None), ("1.", None),
                             (".6", None), ("1..6", None), ("1.6b", None), (" 1.6", None), (None, None),
                             ("1" * 20 + ".0", None)):
            with self.subTest(text):
                self.assertEqual(edl.parsed_contract_version(text), parsed)


if __name__ == "__main__":
    unittest.main()
