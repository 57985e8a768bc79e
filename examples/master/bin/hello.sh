#!/bin/sh
echo "hello from the synchronised tree"
