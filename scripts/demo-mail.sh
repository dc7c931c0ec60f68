#!/usr/bin/env bash
# Sets up the demo mail system in DIR for scripts/run.sh: a Maildir per user
# of the simulator's lines 101 to 103 (a voice message, a fax and a text
# message waiting), an outbox Maildir that receives every mail the agent
# sends, and the configuration file of libagentkv.so, DIR/agentkv.conf.
set -euo pipefail
dir="$1"
mkdir -p "$dir/outbox"/{tmp,new,cur}
for user in 101 102 103; do
  mkdir -p "$dir/mail/$user"/{tmp,new,cur}
done

# A message delivered as a mail server does: written in tmp/, moved into new/.
deliver() {
  local name; name="$(date +%s).demo$RANDOM.$(hostname)"
  cat > "$dir/mail/$1/tmp/$name"
  mv "$dir/mail/$1/tmp/$name" "$dir/mail/$1/new/$name"
}

deliver 101 <<'MAIL'
From: hlasova.schranka@example.cz
To: recepce@example.cz
Subject: Hlasova zprava od 102
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="demo"

--demo
Content-Type: text/plain; charset=utf-8

Volal 102, zanechal vzkaz.
--demo
Content-Type: audio/wav
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="vzkaz.wav"

UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQAAAAA=
--demo--
MAIL

deliver 102 <<'MAIL'
From: fax@example.cz
To: sklad@example.cz
Subject: Fax
MIME-Version: 1.0
Content-Type: image/tiff
Content-Transfer-Encoding: base64

SUkqAAgAAAAAAA==
MAIL

deliver 103 <<'MAIL'
From: kolega@example.cz
To: ucetni@example.cz
Subject: Porada
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8

Porada se koná zítra v devět.
MAIL

cat > "$dir/agentkv.conf" <<CONF
# Demo configuration of libagentkv.so, written by scripts/demo-mail.sh (UTF-8).
[mailboxes]
backend = maildir
root = $dir/mail
scan_interval_ms = 1000

[user]
name = Recepce
number = 101
maildir = 101

[user]
name = Sklad
number = 102
maildir = 102

[user]
name = Účtárna
number = 103
maildir = 103

# Every address type goes into the demo outbox.
[delivery *]
method = maildir
maildir = $dir/outbox
CONF
