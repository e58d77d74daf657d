"""The cut document (edit.edl.json): reading, writing, the contract version and the checks.

Run as a module it prints the contract version this engine writes, or checks a file the way the
application does when it opens it (types first, then the schema checks, first failure wins):

    python3 -m helpers.edl --version
    python3 -m helpers.edl --check edit.edl.json
"""

import argparse
import json
import math
import os
import re
import sys

from . import folder_file
from .step import locked_temporary, track_temporary, untrack_temporary

EDL_VERSION = 1
CONTRACT_VERSION = "1.6"
DECODE_PREFIX = "EDL schema validation failed: "

def write_json_atomically(path, document):
    """Writes JSON through a temporary file in the same folder, then renames it into place."""
    folder = os.path.dirname(os.path.abspath(path))
    # Locked from its creation until the rename: the app's sweep removes only temporaries nobody
    # holds, which is what a write killed outright leaves.
    fd, temp = locked_temporary(folder, "." + os.path.basename(path) + ".")
    track_temporary(temp)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            json.dump(document, out, indent=2, sort_keys=True, ensure_ascii=False, allow_nan=False)
            out.write("\n")
            out.flush()
            os.fsync(out.fileno())
            os.chmod(temp, 0o644 & ~_umask())
            os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise
    finally:
        untrack_temporary(temp)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _refuse_constant(name):
    raise ValueError(f"{name} is not a JSON number")


def loads(text):
    """Parses JSON strictly: NaN and Infinity, which Python would accept, are refused. Text nested
    too deeply for the parser is malformed input like any other, not an engine fault."""
    try:
        return json.loads(text, parse_constant=_refuse_constant)
    except RecursionError:
        raise ValueError("the JSON is nested too deeply to be read") from None


def read_json(path, cap=folder_file.DOCUMENT_CAP):
    """A JSON document of a project folder, read through the folder's safe reader: a link, a pipe,
    a device or a file over ``cap`` is refused by its name (an OSError and a StepError at once)."""
    return loads(folder_file.read_text(path, cap))


def parsed_contract_version(text):
    """A contract version as (major, minor), or None when the text is not one."""
    if not isinstance(text, str):
        return None
    pieces = text.split(".")
    if len(pieces) < 2:
        return None
    result = []
    for piece in pieces[:2]:
        if not piece or not all("0" <= c <= "9" for c in piece):
            return None
        value = int(piece)
        if value > 2 ** 63 - 1:
            return None
        result.append(value)
    return tuple(result)


def carries_cut_marks(document):
    """Whether a cut of this contract records its force-cut and redaction marks."""
    audit = document.get("audit") if isinstance(document, dict) else None
    if not isinstance(audit, dict):
        return False
    version = parsed_contract_version(audit.get("contract_version"))
    if version is None or version < (1, 5):
        return False
    return audit.get("legacy_unmarked_cuts") is not True


# --- decoding: the types every record must have ---------------------------------------------

class EdlValidationError(ValueError):
    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


POLICIES = ("conservative", "gentle", "standard", "aggressive", "auto")
REASONS = ("content", "filler", "silence", "retake", "anomaly")
PAUSE_CLASSES = ("dead-air", "visual-activity", "ambiguous")
PAUSE_DECISIONS = ("cut", "keep")
ANOMALY_CLASSES = ("phone-ring", "door-slam", "dog-bark", "cough-sneeze", "second-speaker")
ANOMALY_DECISIONS = ("keep", "cut", "defer")
MOODS = ("none", "energetic", "calm", "focus")
BROLL_MODES = ("fullscreen", "overlay")
BROLL_POSITIONS = ("top-left", "top-right", "bottom-left", "bottom-right", "center")

_INT64_MIN = -(2 ** 63)
_INT64_MAX = 2 ** 63 - 1


def _decode_error(path, what):
    raise EdlValidationError(f"{DECODE_PREFIX}{what} at {path}")


def _typed(value, kind, path):
    if kind == "bool":
        if isinstance(value, bool):
            return value
    elif kind == "int":
        if isinstance(value, int) and not isinstance(value, bool):
            if _INT64_MIN <= value <= _INT64_MAX:
                return value
        elif isinstance(value, float) and math.isfinite(value) and value.is_integer():
            if _INT64_MIN <= value <= _INT64_MAX:
                return int(value)
    elif kind == "real":
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            return float(value)
    elif kind == "str":
        if isinstance(value, str):
            return value
    elif kind == "list":
        if isinstance(value, list):
            return value
    elif kind == "obj":
        if isinstance(value, dict):
            return value
    elif isinstance(kind, tuple):  # an enumeration of raw values
        if isinstance(value, str):
            if value in kind:
                return value
            _decode_error(path, f"'{value}' is not one of {', '.join(kind)}")
    _decode_error(path, f"expected {kind if isinstance(kind, str) else 'string'}")


def _required(obj, key, kind, path):
    if key not in obj or obj[key] is None:
        _decode_error(f"{path}.{key}", "missing required value")
    return _typed(obj[key], kind, f"{path}.{key}")


def _optional(obj, key, kind, path, default=None):
    if key not in obj or obj[key] is None:
        return default
    return _typed(obj[key], kind, f"{path}.{key}")


def _records(obj, key, path, decode_one, required=False):
    values = _required(obj, key, "list", path) if required else _optional(obj, key, "list", path, [])
    out = []
    for index, item in enumerate(values):
        where = f"{path}.{key}[{index}]"
        out.append(decode_one(_typed(item, "obj", where), where))
    return out


def _int_list(obj, key, path):
    values = _optional(obj, key, "list", path)
    if values is None:
        return None
    return [_typed(v, "int", f"{path}.{key}[{i}]") for i, v in enumerate(values)]


def _span(obj, path):
    return {"start": _required(obj, "start", "real", path), "end": _required(obj, "end", "real", path)}


def _segment(obj, path):
    seg = {
        "keep": _required(obj, "keep", "bool", path),
        "start_s": _required(obj, "start_s", "real", path),
        "end_s": _required(obj, "end_s", "real", path),
        "word_idx_range": _int_list(obj, "word_idx_range", path),
        "reason": _required(obj, "reason", REASONS, path),
        "snapped_to_silence": _required(obj, "snapped_to_silence", "bool", path),
    }
    risk = _optional(obj, "content_risk", "obj", path)
    if risk is not None:
        _required(risk, "word_count", "int", path + ".content_risk")
        _required(risk, "preview", "str", path + ".content_risk")
    return seg


def _fingerprint(obj, path):
    for key, kind in (("role", "str"), ("name", "str"), ("size_bytes", "int"),
                      ("duration_s", "real"), ("algorithm", "str"), ("sha256", "str")):
        _required(obj, key, kind, path)
    return obj


def _auto_kept(obj, path):
    for key, kind in (("start_s", "real"), ("end_s", "real"), ("word_count", "int"), ("preview", "str")):
        _required(obj, key, kind, path)
    return obj


def _audit(obj, path):
    audit = {
        "force_cut_spans": _records(obj, "force_cut_spans", path, _span),
        "redact_spans": _records(obj, "redact_spans", path, _span),
        "proposed_by": _required(obj, "proposed_by", "str", path),
    }
    _optional(obj, "approved_by", "str", path)
    _optional(obj, "approved_digest", "str", path)
    if _optional(obj, "source_fingerprint", "list", path) is not None:
        _records(obj, "source_fingerprint", path, _fingerprint)
    evaluation = _optional(obj, "eval", "obj", path, {})
    _optional(evaluation, "precision", "real", path + ".eval")
    _optional(evaluation, "recall", "real", path + ".eval")
    for key, kind in (("content_profile", "str"), ("zero_cloud", "bool"), ("cut_grade", "str"),
                      ("cut_grade_min_silence_s", "real"), ("cut_grade_breathing_room_s", "real"),
                      ("contract_version", "str"), ("legacy_unmarked_cuts", "bool"),
                      ("keep_demo_trim_marathons", "int")):
        _optional(obj, key, kind, path)
    guard = _optional(obj, "removed_words_guard", "obj", path)
    if guard is not None:
        _required(guard, "k", "int", path + ".removed_words_guard")
        _records(guard, "auto_kept_spans", path + ".removed_words_guard", _auto_kept)
    verify = _optional(obj, "preservation_verify", "obj", path)
    if verify is not None:
        where = path + ".preservation_verify"
        _required(verify, "ok", "bool", where)
        _required(verify, "global_drop_pct", "real", where)
        _required(verify, "checked_at", "str", where)
        policy = _required(verify, "policy", "obj", where)
        _required(policy, "per_cut_max_words", "int", where + ".policy")
        _required(policy, "global_max_drop_pct", "real", where + ".policy")
        _required(policy, "fail_on_risk_cuts", "bool", where + ".policy")
    return audit


def _pause(obj, path):
    return {
        "start_s": _required(obj, "start_s", "real", path),
        "end_s": _required(obj, "end_s", "real", path),
        "freeze_ratio": _required(obj, "freeze_ratio", "real", path),
        "motion_score": _required(obj, "motion_score", "real", path),
        "class": _required(obj, "class", PAUSE_CLASSES, path),
        "decision": _required(obj, "decision", PAUSE_DECISIONS, path),
        "decided_by": _required(obj, "decided_by", "str", path),
    }


def _anomaly(obj, path):
    entry = {
        "start_s": _required(obj, "start_s", "real", path),
        "end_s": _required(obj, "end_s", "real", path),
        "confidence": _required(obj, "confidence", "real", path),
        "class": _required(obj, "class", ANOMALY_CLASSES, path),
        "source": _required(obj, "source", "str", path),
        "overlaps_speech": _required(obj, "overlaps_speech", "bool", path),
        "decision": _required(obj, "decision", ANOMALY_DECISIONS, path),
        "decided_by": _required(obj, "decided_by", "str", path),
    }
    _optional(obj, "proposal", "str", path)
    _optional(obj, "recommendation", "str", path)
    return entry


def _zone(obj, path):
    return {
        "start_s": _required(obj, "start_s", "real", path),
        "end_s": _required(obj, "end_s", "real", path),
        "mood": _required(obj, "mood", MOODS, path),
        "track_ref": _optional(obj, "track_ref", "str", path),
        "gain_db": _optional(obj, "gain_db", "real", path, -20.0),
        "fade_in_s": _optional(obj, "fade_in_s", "real", path, 0.0),
        "fade_out_s": _optional(obj, "fade_out_s", "real", path, 0.0),
    }


def _insert(obj, path):
    cue = _required(obj, "cue", "obj", path)
    return {
        "asset_ref": _required(obj, "asset_ref", "str", path),
        "start_s": _required(obj, "start_s", "real", path),
        "end_s": _required(obj, "end_s", "real", path),
        "mode": _optional(obj, "mode", BROLL_MODES, path, "fullscreen"),
        "pos": _optional(obj, "pos", BROLL_POSITIONS, path, "bottom-right"),
        "scale": _optional(obj, "scale", "real", path, 0.35),
        "opacity": _optional(obj, "opacity", "real", path, 1.0),
        "fade_in_s": _optional(obj, "fade_in_s", "real", path, 0.0),
        "fade_out_s": _optional(obj, "fade_out_s", "real", path, 0.0),
        "cue": {"text": _required(cue, "text", "str", path + ".cue"),
                "word_idx_range": _int_list(cue, "word_idx_range", path + ".cue")},
        "decided_by": _optional(obj, "decided_by", "str", path, "mechanical"),
    }


def decode(document):
    """Reads the typed values the checks need; fails like the application's decoder does."""
    root = "edl"
    obj = _typed(document, "obj", root)
    source = _required(obj, "source", "obj", root)
    doc = {
        "version": _required(obj, "version", "int", root),
        "source": {
            "path": _required(source, "path", "str", root + ".source"),
            "fps": _required(source, "fps", "real", root + ".source"),
            "duration_s": _required(source, "duration_s", "real", root + ".source"),
            "sample_rate": _required(source, "sample_rate", "int", root + ".source"),
            "audio_stream_idx": _optional(source, "audio_stream_idx", "int", root + ".source"),
        },
        "transcript_ref": _required(obj, "transcript_ref", "str", root),
        "policy": _required(obj, "policy", POLICIES, root),
        "segments": _records(obj, "segments", root, _segment, required=True),
    }
    render = _required(obj, "render", "obj", root)
    doc["render"] = {
        "reencode": _required(render, "reencode", "bool", root + ".render"),
        "loudnorm_lufs": _optional(render, "loudnorm_lufs", "real", root + ".render", -14.0),
        "avoid_negative_ts": _optional(render, "avoid_negative_ts", "str", root + ".render", "make_zero"),
    }
    doc["audit"] = _audit(_required(obj, "audit", "obj", root), root + ".audit")
    pauses = _optional(obj, "pause_analysis", "obj", root)
    doc["pause_analysis"] = None if pauses is None else \
        _records(pauses, "pauses", root + ".pause_analysis", _pause)
    zones = _optional(obj, "music_plan", "obj", root)
    doc["music_plan"] = None if zones is None else _records(zones, "zones", root + ".music_plan", _zone)
    anomalies = _optional(obj, "anomaly_analysis", "obj", root)
    doc["anomaly_analysis"] = None if anomalies is None else \
        _records(anomalies, "entries", root + ".anomaly_analysis", _anomaly)
    broll = _optional(obj, "broll", "obj", root)
    doc["broll"] = None if broll is None else _records(broll, "inserts", root + ".broll", _insert)
    return doc


# --- the schema checks, in the application's order ------------------------------------------

def _num(value):
    """A float as the reasons write it: shortest round-trip form, whole values with ".0"."""
    return repr(float(value))


def _int_range(values):
    return "[" + ", ".join(str(v) for v in values) + "]"


_MLX = re.compile(r"mlx:.+", re.DOTALL)
_LINE_BREAKS = "\n\r\u2028\u2029\u0085"


def validate_decided_by(value):
    if value in ("mechanical", "claude-terminal", "app"):
        return value
    if isinstance(value, str) and _MLX.fullmatch(value) and not any(c in value for c in _LINE_BREAKS):
        return value
    raise EdlValidationError(
        "decided_by must be 'mechanical', 'claude-terminal', 'app', or 'mlx:<model>', got '" + value + "'")


def _check_range(values, label):
    if len(values) != 2:
        raise EdlValidationError(f"{label}.word_idx_range must be a 2-element range, got {_int_range(values)}")
    first, second = values
    if not (0 <= first <= second):
        raise EdlValidationError(
            f"{label}.word_idx_range must satisfy 0 <= start <= end, got ({first}, {second})")


def _in_unit(value):
    return 0.0 <= value <= 1.0


def check(doc):
    """The schema checks of a decoded document; raises the first failure."""
    if doc["version"] != EDL_VERSION:
        raise EdlValidationError(f"unsupported EDL version {doc['version']}; this build supports version 1")
    if doc["render"]["reencode"] is not True:
        raise EdlValidationError("render.reencode must be true (Hard Rule 3: never stream-copy for word cuts)")

    segments = doc["segments"]
    spans = doc["audit"]["force_cut_spans"] + doc["audit"]["redact_spans"]
    for span in spans:
        start, end = span["start"], span["end"]
        if not (math.isfinite(start) and math.isfinite(end) and 0 <= start < end):
            raise EdlValidationError("CutSpan must satisfy finite 0 <= start < end")
    for i, seg in enumerate(segments):
        if seg["keep"]:
            for span in spans:
                if span["start"] < seg["end_s"] and seg["start_s"] < span["end"]:
                    raise EdlValidationError(f"segments[{i}] keep=true overlaps a protected force_cut/redact span")
            if seg["word_idx_range"] is None:
                raise EdlValidationError(
                    f"segments[{i}] is kept (keep=true) but word_idx_range is null; "
                    "only keep=false silence cuts may omit word_idx_range")
        if seg["word_idx_range"] is not None:
            _check_range(seg["word_idx_range"], f"segments[{i}]")
        if not seg["start_s"] < seg["end_s"]:
            raise EdlValidationError(
                f"segments[{i}] must have start_s < end_s, got start_s={_num(seg['start_s'])}, "
                f"end_s={_num(seg['end_s'])}")
    previous = None
    for c, seg in enumerate(segments):
        if seg["word_idx_range"] is None:
            continue
        if previous is not None:
            p, prange = previous
            if not prange[1] < seg["word_idx_range"][0]:
                raise EdlValidationError(
                    f"segments[{p}].word_idx_range overlaps or is not ascending into segments[{c}]: "
                    f"{_int_range(prange)} -> {_int_range(seg['word_idx_range'])} "
                    f"(require segments[{p}].end < segments[{c}].start)")
        previous = (c, seg["word_idx_range"])
    for i in range(len(segments) - 1):
        a, b = segments[i], segments[i + 1]
        if a["keep"] != b["keep"]:
            j = i if not a["keep"] else i + 1
            if not segments[j]["snapped_to_silence"]:
                raise EdlValidationError(
                    f"segments[{j}] is a cut (keep=false) adjacent to kept content but "
                    "snapped_to_silence is false (Hard Rule 2)")
        if not abs(a["end_s"] - b["start_s"]) <= 1e-6:
            raise EdlValidationError(
                f"segments[{i}] and segments[{i + 1}] are not contiguous: segments[{i}].end_s="
                f"{_num(a['end_s'])} != segments[{i + 1}].start_s={_num(b['start_s'])} "
                "(no gaps or overlaps allowed)")

    for i, pause in enumerate(doc["pause_analysis"] or []):
        if not _in_unit(pause["freeze_ratio"]):
            raise EdlValidationError(
                f"pause_analysis.pauses[{i}].freeze_ratio must be in [0, 1], got {_num(pause['freeze_ratio'])}")
        if not _in_unit(pause["motion_score"]):
            raise EdlValidationError(
                f"pause_analysis.pauses[{i}].motion_score must be in [0, 1], got {_num(pause['motion_score'])}")
        if not pause["start_s"] < pause["end_s"]:
            raise EdlValidationError(
                f"pause_analysis.pauses[{i}] must have start_s < end_s, got start_s={_num(pause['start_s'])}, "
                f"end_s={_num(pause['end_s'])}")
        validate_decided_by(pause["decided_by"])
    for i, zone in enumerate(doc["music_plan"] or []):
        if not zone["start_s"] < zone["end_s"]:
            raise EdlValidationError(
                f"music_plan.zones[{i}] must have start_s < end_s, got start_s={_num(zone['start_s'])}, "
                f"end_s={_num(zone['end_s'])}")
        if zone["fade_in_s"] < 0:
            raise EdlValidationError(f"music_plan.zones[{i}].fade_in_s must be >= 0, got {_num(zone['fade_in_s'])}")
        if zone["fade_out_s"] < 0:
            raise EdlValidationError(f"music_plan.zones[{i}].fade_out_s must be >= 0, got {_num(zone['fade_out_s'])}")
        if zone["mood"] == "none" and zone["track_ref"] is not None:
            raise EdlValidationError(
                f"music_plan.zones[{i}] has mood=none (deliberate silence zone) but carries a track_ref '"
                f"{zone['track_ref']}'; none-zones must have track_ref=null")
    for i, entry in enumerate(doc["anomaly_analysis"] or []):
        if not _in_unit(entry["confidence"]):
            raise EdlValidationError(
                f"anomaly_analysis.entries[{i}].confidence must be in [0, 1], got {_num(entry['confidence'])}")
        if not entry["start_s"] < entry["end_s"]:
            raise EdlValidationError(
                f"anomaly_analysis.entries[{i}] must have start_s < end_s, got start_s={_num(entry['start_s'])}, "
                f"end_s={_num(entry['end_s'])}")
        validate_decided_by(entry["decided_by"])
    for i, insert in enumerate(doc["broll"] or []):
        if not insert["start_s"] < insert["end_s"]:
            raise EdlValidationError(
                f"broll.inserts[{i}] must have start_s < end_s, got start_s={_num(insert['start_s'])}, "
                f"end_s={_num(insert['end_s'])}")
        if insert["fade_in_s"] < 0:
            raise EdlValidationError(f"broll.inserts[{i}].fade_in_s must be >= 0, got {_num(insert['fade_in_s'])}")
        if insert["fade_out_s"] < 0:
            raise EdlValidationError(f"broll.inserts[{i}].fade_out_s must be >= 0, got {_num(insert['fade_out_s'])}")
        if not _in_unit(insert["opacity"]):
            raise EdlValidationError(f"broll.inserts[{i}].opacity must be in [0, 1], got {_num(insert['opacity'])}")
        if not 0.0 < insert["scale"] <= 1.0:
            raise EdlValidationError(f"broll.inserts[{i}].scale must be in (0, 1], got {_num(insert['scale'])}")
        cue_range = insert["cue"]["word_idx_range"]
        if cue_range is not None:
            _check_range(cue_range, f"broll.inserts[{i}].cue")
        validate_decided_by(insert["decided_by"])


def validate(document):
    """Decodes and checks a parsed document as the application would; raises EdlValidationError."""
    check(decode(document))


def validate_bytes(data):
    try:
        document = loads(data.decode("utf-8") if isinstance(data, bytes) else data)
    except (ValueError, UnicodeDecodeError) as error:
        raise EdlValidationError(DECODE_PREFIX + str(error))
    validate(document)
    return document


def main(argv=None):
    parser = argparse.ArgumentParser(prog="helpers.edl", description=__doc__.splitlines()[0])
    parser.add_argument("--version", action="store_true", help="print the contract version")
    parser.add_argument("--check", metavar="EDL", help="check a cut file as the application reads it")
    args = parser.parse_args(argv)
    if args.check:
        try:
            validate_bytes(folder_file.read_bytes(args.check))
        except OSError as error:
            print(f"unreadable: {error}", file=sys.stderr)
            return 1
        except EdlValidationError as error:
            print(error.reason, file=sys.stderr)
            return 1
        return 0
    print(CONTRACT_VERSION)
    return 0


if __name__ == "__main__":
    sys.exit(main())
