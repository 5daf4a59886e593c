"""An aiosmtpd handler that stores every message it receives, byte for
byte as the client sent it (after the SMTP dot-unstuffing), in a file of
its own: NNNNNN.eml in the directory given on the command line, with the
envelope in NNNNNN.env beside it."""

import itertools
import os
import pathlib


class Handler:
    def __init__(self, directory):
        self.directory = pathlib.Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        taken = [int(p.stem) for p in self.directory.glob("*.eml") if p.stem.isdigit()]
        self.numbers = itertools.count(max(taken, default=0) + 1)

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("mail_sink.Handler takes the directory to store messages in")
        return cls(args[0])

    async def handle_DATA(self, server, session, envelope):
        number = next(self.numbers)
        stem = self.directory / f"{number:06d}"
        envelope_text = f"MAIL FROM:<{envelope.mail_from}>\n" + "".join(
            f"RCPT TO:<{rcpt}>\n" for rcpt in envelope.rcpt_tos)
        (stem.with_suffix(".env")).write_text(envelope_text)
        # The message appears whole or not at all: written aside, then renamed.
        partial = stem.with_suffix(".part")
        partial.write_bytes(envelope.original_content)
        os.replace(partial, stem.with_suffix(".eml"))
        return "250 OK stored"
