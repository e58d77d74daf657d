"""Reports, and makes ready, the speech model that transcription uses.

    python3 -m helpers.speech_model --status
    python3 -m helpers.speech_model --ensure

The model is pocketsphinx's US English model, installed with the system's packages
(pocketsphinx-en-us): it is never downloaded, so "--ensure" only loads it once to prove it
works, and fails with a clear message when the package is missing. The ``done`` line carries
"cached": whether the model is on this machine.
"""

import threading

from . import speech
from .step import ArgumentParser, StepError, main_entry

STEP = "speech_model"
INSTALL_HINT = "Install the system packages python3-pocketsphinx and pocketsphinx-en-us."


def status(step):
    step.start(msg="checking speech model")
    present = speech.library_available() and not speech.missing_model_files()
    step.done(cached=present, msg=f"{speech.MODEL_NAME} {'present' if present else 'missing'}")


def ensure(step):
    step.start(msg="checking speech model")
    if not speech.library_available():
        raise StepError("The speech recognition library (pocketsphinx) is not installed. " + INSTALL_HINT)
    missing = speech.missing_model_files()
    if missing:
        raise StepError("The speech model is not installed (missing " + ", ".join(missing) + "). "
                        + INSTALL_HINT)
    step.progress(msg="warming up speech model", model_cached=True)
    failure = []

    def load():
        try:
            speech.load_decoder()
        except Exception as error:  # handed back to the main thread
            failure.append(error)

    thread = threading.Thread(target=load, name="model-load", daemon=True)
    thread.start()
    step.wait_for(thread)
    if failure:
        raise StepError(f"The speech model could not be loaded: {failure[0]}")
    step.done(cached=True, msg=f"{speech.MODEL_NAME} ready")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.speech_model", step=step, description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--status", action="store_true", help="report whether the model is present")
    group.add_argument("--ensure", action="store_true", help="make sure the model is present and loads")
    args = parser.parse_args(argv)
    if args.status:
        status(step)
    else:
        ensure(step)


if __name__ == "__main__":
    main_entry(STEP, main)
