#!/usr/bin/python3
"""Decodes one mail file with Python's email package and prints what the tests check, as JSON.

Output: headers (name -> list of decoded values), the decoded From display name and address,
the content type, charset and transfer encoding, the decoded body text, and the parser's defects.
"""

import email
import email.policy
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    headers = {}
    for name, value in msg.items():
        headers.setdefault(name, []).append(str(value))
    from_header = msg["From"]
    addresses = from_header.addresses if from_header is not None else ()
    defects = [type(d).__name__ for d in msg.defects]
    for name, value in msg.items():
        defects += [type(d).__name__ for d in getattr(value, "defects", ())]
    out = {
        "headers": headers,
        "from_name": addresses[0].display_name if addresses else "",
        "from_address": addresses[0].addr_spec if addresses else "",
        "content_type": msg.get_content_type(),
        "charset": msg.get_content_charset() or "",
        "transfer_encoding": msg.get("Content-Transfer-Encoding", ""),
        "body": msg.get_content() if not msg.is_multipart() else "",
        "defects": defects,
    }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
