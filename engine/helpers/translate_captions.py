"""Translates the captions of a cut into other languages, cue by cue.

    python3 -m helpers.translate_captions final.srt --to en[,de…] [--glossary] [--format srt|both]
        [--source-edl EDL] [--source-transcript T]
        (--dump-requests | --translations-json ANSWERS | --base-url URL [--model M] [--zero-cloud])

The cues go out in batches; each batch is one prompt with the JSON schema its answer must meet
({"translations": [exactly one text per cue]}). "--dump-requests" prints these requests as one
JSON object and nothing else, for an assistant of the application to answer; "--translations-json"
takes those answers ({"source_digest", "translations": {language: [[lines of a batch]…]}}); with
"--base-url" the step asks an OpenAI-compatible endpoint itself ("--zero-cloud" allows only one
on this computer). The translation of final.srt into en is written to final.en.srt beside it (and
final.en.vtt with "--format both"). With "--source-edl" captions of an earlier cut are refused.
"""

import hashlib
import ipaddress
import json
import os
import sys
import urllib.parse

from . import approve, edl, export_captions, folder_file, secure_http
from .step import ArgumentParser, StepError, main_entry

STEP = "translate_captions"
BATCH_CUES = 30
ATTEMPTS = 3
REQUEST_TIMEOUT_S = 180
LANGUAGE_NAMES = {"en": "English", "de": "German", "fr": "French", "es": "Spanish", "it": "Italian",
                  "pt": "Portuguese", "nl": "Dutch", "pl": "Polish", "ja": "Japanese", "zh": "Chinese"}
STALE = "caption_source_stale"


def schema(count):
    return {"type": "object", "additionalProperties": False, "required": ["translations"],
            "properties": {"translations": {"type": "array", "items": {"type": "string"},
                                            "minItems": count, "maxItems": count}}}


def prompt(lines, language, glossary):
    name = LANGUAGE_NAMES.get(language, language)
    numbered = "\n".join(f"{i}. {line}" for i, line in enumerate(lines, 1))
    terms = ""
    if glossary:
        terms = "\nWrite these terms exactly as given: " + ", ".join(sorted(set(glossary.values()))) + "."
    return (f"Translate the following {len(lines)} subtitle lines of one video into {name}. Keep each line "
            "about as long as the original, keep names and technical terms, and translate every line on its own, "
            f"in order.{terms}\nAnswer with a JSON object whose \"translations\" array holds exactly {len(lines)} "
            f"texts, one per line.\n\n{numbered}")


class Requests:
    def __init__(self, items, languages, glossary, digest):
        self.items = items
        self.languages = languages
        self.digest = digest
        lines = [" ".join(text.split("\n")) for _, _, text in items]
        self.batches = [lines[i:i + BATCH_CUES] for i in range(0, len(lines), BATCH_CUES)]
        self.glossary = glossary

    def dump(self):
        return {"source_digest": self.digest,
                "languages": [{"code": code,
                               "batches": [{"count": len(batch), "prompt": prompt(batch, code, self.glossary),
                                            "schema": schema(len(batch))} for batch in self.batches]}
                              for code in self.languages]}

    def check_answers(self, answers):
        """The translated lines of every language, from an answers document."""
        if not isinstance(answers, dict) or answers.get("source_digest") != self.digest:
            raise StepError("The translations belong to other captions.", code=STALE)
        translations = answers.get("translations")
        if not isinstance(translations, dict):
            raise StepError("The translations file holds no translations.")
        out = {}
        for code in self.languages:
            batches = translations.get(code)
            if not isinstance(batches, list) or len(batches) != len(self.batches):
                raise StepError(f"The translations into {code} do not have one answer per batch.")
            lines = []
            for batch, answer in zip(self.batches, batches):
                if not isinstance(answer, list) or len(answer) != len(batch) \
                        or not all(isinstance(line, str) for line in answer):
                    raise StepError(f"The translations into {code} do not have one line per subtitle.")
                lines += answer
            out[code] = lines
        return out


# --- an endpoint of our own -------------------------------------------------------------------

def _is_local(host):
    if host in ("localhost", "localhost.localdomain"):
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


def check_endpoint(url, zero_cloud):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme not in ("http", "https") or not parts.hostname:
        raise StepError(f"The endpoint is not an http or https address: {url}")
    if zero_cloud and not _is_local(parts.hostname):
        raise StepError("--zero-cloud allows only an endpoint on this computer, and this one is not.")
    return url.rstrip("/")


def ask(base_url, model, text, answer_schema, count):
    body = {"messages": [{"role": "user", "content": text}], "temperature": 0,
            "response_format": {"type": "json_schema",
                                "json_schema": {"name": "translations", "strict": True, "schema": answer_schema}}}
    if model:
        body["model"] = model
    try:
        # No redirect is followed: an endpoint on this computer could otherwise send the captions on.
        answer = secure_http.request("POST", base_url + "/chat/completions", json.dumps(body).encode("utf-8"),
                                     {"Content-Type": "application/json"}, timeout=REQUEST_TIMEOUT_S)
    except secure_http.AnswerTooLarge as error:
        raise StepError(f"The translation endpoint's answer was refused: {error}.") from None
    except OSError as error:
        raise StepError(secure_http.transport_failure("The translation endpoint could not be reached", error))
    if answer.status != 200:
        raise StepError(f"The translation endpoint refused the request: HTTP {answer.status}")
    reply = answer.json()
    if reply is None:
        return None
    try:
        content = reply["choices"][0]["message"]["content"]
        lines = json.loads(content)["translations"]
    except (KeyError, IndexError, TypeError, ValueError):
        return None
    if isinstance(lines, list) and len(lines) == count and all(isinstance(line, str) for line in lines):
        return lines
    return None


def translate_at(step, requests, base_url, model):
    total = max(1, len(requests.languages) * len(requests.batches))
    done = 0
    out = {}
    for code in requests.languages:
        lines = []
        for batch in requests.batches:
            answer = None
            for _ in range(ATTEMPTS):
                answer = ask(base_url, model, prompt(batch, code, requests.glossary), schema(len(batch)), len(batch))
                if answer is not None:
                    break
            if answer is None:
                raise StepError("The translation endpoint did not return one line per subtitle.")
            lines += answer
            done += 1
            step.progress(pct=100.0 * done / total, msg=f"translating into {code}")
        out[code] = lines
    return out


# --- the step ---------------------------------------------------------------------------------

def check_current(items, args):
    """Refuses captions whose cues are not those the current cut gives."""
    if not args.source_edl:
        return
    edl_path = os.path.abspath(args.source_edl)
    _, document = approve.read_cut(edl_path)
    expected = export_captions.cut_cues(document, edl_path, args.source_transcript)
    same = len(expected) == len(items) and all(abs(a[0] - b[0]) <= 0.002 and abs(a[1] - b[1]) <= 0.002
                                               for a, b in zip(expected, items))
    if not same:
        raise StepError("The captions belong to an earlier cut. Export the captions again from the current cut, "
                        "then translate them.", code=STALE)


def output_paths(source, code, fmt):
    stem, _ = os.path.splitext(source)
    paths = {"srt": f"{stem}.{code}.srt"}
    if fmt == "both":
        paths["vtt"] = f"{stem}.{code}.vtt"
    return paths


def translate(step, args):
    source = os.path.abspath(args.input)
    languages = [code.strip() for code in args.to.split(",") if code.strip()]
    if not languages:
        raise StepError("No language to translate into was given.")
    for code in languages:
        if not code.replace("-", "").isalnum():
            raise StepError(f"Not a language code: {code}")
    try:
        data = folder_file.read_bytes(source, folder_file.DOCUMENT_CAP)
    except FileNotFoundError:
        raise StepError(f"The captions could not be read: {os.path.basename(source)} does not exist. "
                        "Export the captions first.")
    except OSError as error:
        raise StepError(f"The captions could not be read: {error.strerror}. Export the captions first.")
    items = export_captions.parse_srt(data.decode("utf-8", "replace"))
    check_current(items, args)
    glossary = {}
    if args.glossary:
        # A dump is one object and nothing else, so an unreadable glossary cannot be a mere notice there.
        glossary = export_captions.load_glossary(step, os.path.dirname(source), strict=args.dump_requests)
    requests = Requests(items, languages, glossary, "sha256:" + hashlib.sha256(data).hexdigest())
    if args.dump_requests:
        # The whole output is this one object: the application parses it as it is.
        sys.stdout.write(json.dumps(requests.dump(), sort_keys=True, ensure_ascii=False, separators=(",", ":")) + "\n")
        sys.stdout.flush()
        return
    step.start(msg="translating captions")
    if args.translations_json:
        try:
            answers = edl.read_json(args.translations_json)
        except (OSError, ValueError, UnicodeDecodeError) as error:
            raise StepError(folder_file.reason(error, "The translations could not be read"))
        translated = requests.check_answers(answers)
    else:
        base_url = check_endpoint(args.base_url, args.zero_cloud)
        step.start_heartbeat()
        translated = translate_at(step, requests, base_url, args.model)
    files = {}
    for code, lines in translated.items():
        cues = [(a, b, line) for (a, b, _), line in zip(items, lines)]
        paths = output_paths(source, code, args.format)
        files[paths["srt"]] = export_captions.to_srt(cues)
        if "vtt" in paths:
            files[paths["vtt"]] = export_captions.to_vtt(cues)
    export_captions.write_text_files(step, files)
    step.done(output=next(iter(files)), msg=f"{len(items)} cues translated", n_cues=len(items))


def main(step, argv):
    parser = ArgumentParser(prog="helpers.translate_captions", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("input", help="the captions, final.srt")
    parser.add_argument("--to", required=True, help="language codes, separated by commas")
    parser.add_argument("--glossary", action="store_true", help="keep the terms of the folder's glossary.json")
    parser.add_argument("--format", choices=("srt", "both"), default="srt")
    parser.add_argument("--source-edl", help="the cut the captions must belong to")
    parser.add_argument("--source-transcript", help="the transcript of that cut")
    road = parser.add_mutually_exclusive_group(required=True)
    road.add_argument("--dump-requests", action="store_true", help="print the translation requests only")
    road.add_argument("--translations-json", help="the answers to the requests")
    road.add_argument("--base-url", help="an OpenAI-compatible endpoint to ask")
    parser.add_argument("--model", help="the endpoint's model")
    parser.add_argument("--zero-cloud", action="store_true", help="allow only an endpoint on this computer")
    translate(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
